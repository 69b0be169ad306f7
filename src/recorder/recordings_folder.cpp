#include "recorder/recordings_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "base/path_text.h"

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

// A folder no one but this user can enter or change: its own, not a link, no access for group or
// others. Recordings are private, and a folder another user made first could be watched or filled.
bool private_folder(const std::filesystem::path& path) {
  struct stat info {};
  return path.is_absolute() && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// With no home, the recordings go to a place of the user's own: the runtime folder or the cache
// folder when it is private, else a private folder made in the temporary folder (by a fixed name
// when that is free or already the user's own, else by a fresh one), never a shared
// "/tmp/Documents/Corvana" another user could make first.
std::filesystem::path private_base(const HomeSources& sources) {
  for (const char* variable : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
    if (auto value = non_empty(sources.environment(variable)); value && private_folder(*value)) return *value;
  }
  std::filesystem::path temporary;
  if (auto tmpdir = non_empty(sources.environment("TMPDIR"))) {
    temporary = *tmpdir;
  } else {
    temporary = sources.temporary_directory();
  }
  const auto own = temporary / ("corvana-" + std::to_string(::getuid()));
  if (::mkdir(own.c_str(), 0700) == 0 || private_folder(own)) return own;
  std::string fresh = (temporary / "corvana-XXXXXX").native();
  if (::mkdtemp(fresh.data()) != nullptr) return fresh;
  // Nowhere private could be made: the fixed name, which the recorder's own checks then refuse
  // rather than write into another's folder.
  return own;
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
  } else {
    home = private_base(sources);
  }
  return home / "Documents" / "Corvana";
}

std::string shown_recordings_folder(const std::filesystem::path& folder, const HomeSources& sources) {
  auto home = non_empty(sources.environment("HOME"));
  if (!home) home = non_empty(sources.user_database_home());
  if (home && folder == std::filesystem::path(*home) / "Documents" / "Corvana") return "~/Documents/Corvana";
  return base::path_text(folder);
}

}  // namespace corvana::recorder
