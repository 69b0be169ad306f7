#include "recorder/recordings_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace corvana::recorder {
namespace {

std::optional<std::string> non_empty(std::optional<std::string> value) {
  if (value && value->empty()) return std::nullopt;
  return value;
}

std::optional<std::string> password_database_home() {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

std::filesystem::path system_temporary_directory() {
  std::error_code error;
  auto reported = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path("/tmp") : reported;
}

}  // namespace

HomeSources system_home_sources() {
  return HomeSources{
      .environment = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
      },
      .user_database_home = password_database_home,
      .temporary_directory = system_temporary_directory,
  };
}

std::filesystem::path resolve_recordings_folder(const HomeSources& sources) {
  std::filesystem::path home;
  if (auto from_env = non_empty(sources.environment("HOME"))) {
    home = *from_env;
  } else if (auto from_database = non_empty(sources.user_database_home())) {
    home = *from_database;
  } else if (auto tmpdir = non_empty(sources.environment("TMPDIR"))) {
    home = *tmpdir;
  } else {
    home = sources.temporary_directory();
  }
  return home / "Documents" / "Corvana";
}

}  // namespace corvana::recorder
