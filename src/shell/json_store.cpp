#include "shell/json_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <fstream>
#include <sstream>
#include <system_error>

#include "audio/unique_fd.h"

namespace corvana::shell {
namespace {

std::string errno_text() { return std::strerror(errno); }

std::expected<void, std::string> write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text());
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

std::filesystem::path data_directory(const std::function<std::optional<std::string>(const char*)>& environment,
                                     std::string_view identifier) {
  // XDG base directory rules: a relative XDG_DATA_HOME is invalid and is ignored.
  if (const auto data_home = environment("XDG_DATA_HOME"); data_home && data_home->starts_with('/')) {
    return std::filesystem::path(*data_home) / identifier;
  }
  const auto home = environment("HOME");
  return std::filesystem::path(home && !home->empty() ? *home : "/") / ".local" / "share" / identifier;
}

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::expected<std::filesystem::path, std::string> JsonStore::path_of(std::string_view file) const {
  if (!is_plain_file_name(file)) return std::unexpected(fmt::format("Invalid store file name '{}'", file));
  return directory_ / file;
}

std::expected<nlohmann::ordered_json, std::string> JsonStore::load(std::string_view file) const {
  const auto path = path_of(file);
  if (!path) return std::unexpected(path.error());
  std::error_code error;
  const auto status = std::filesystem::status(*path, error);
  if (status.type() == std::filesystem::file_type::not_found) return nlohmann::ordered_json::object();
  std::ifstream in(*path, std::ios::binary);
  if (error || !in) {
    return std::unexpected(fmt::format("Failed to read store file '{}': {}", file,
                                       error ? error.message() : errno_text()));
  }
  std::stringstream text;
  text << in.rdbuf();
  auto content = nlohmann::ordered_json::parse(text.str(), nullptr, false);
  if (content.is_discarded() || !content.is_object()) {
    return std::unexpected(fmt::format("Store file '{}' is not a JSON object", file));
  }
  return content;
}

std::expected<void, std::string> JsonStore::save(std::string_view file, const nlohmann::ordered_json& content) const {
  const auto path = path_of(file);
  if (!path) return std::unexpected(path.error());
  if (!content.is_object()) return std::unexpected(fmt::format("Content for store file '{}' is not a JSON object", file));

  std::error_code error;
  std::filesystem::create_directories(directory_, error);
  if (error) return std::unexpected(fmt::format("Failed to create data directory: {}", error.message()));

  std::string temporary = (directory_ / fmt::format(".{}.XXXXXX", file)).string();
  UniqueFd fd(::mkstemp(temporary.data()));
  if (!fd) return std::unexpected(fmt::format("Failed to write store file '{}': {}", file, errno_text()));

  auto fail = [&](std::string reason) -> std::expected<void, std::string> {
    ::unlink(temporary.c_str());
    return std::unexpected(fmt::format("Failed to write store file '{}': {}", file, reason));
  };
  if (auto written = write_all(fd.get(), content.dump(2)); !written) return fail(written.error());
  // The data must be on disk before the rename makes it the file, or a crash could leave an empty one.
  if (::fsync(fd.get()) != 0) return fail(errno_text());
  fd.reset();
  if (::rename(temporary.c_str(), path->c_str()) != 0) return fail(errno_text());

  UniqueFd directory(::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory) ::fsync(directory.get());
  return {};
}

}  // namespace corvana::shell
