#include "shell/json_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <system_error>

#include "base/regular_file.h"
#include "base/posix_io.h"
#include "base/safe_files.h"
#include "base/try.h"
#include "base/unique_fd.h"
#include "shell/ipc/json_limits.h"

namespace corvana::shell {
namespace {

std::string errno_text() { return std::strerror(errno); }

// A store file that is a symbolic link (dotfile managers keep settings so) is written through to
// the link's final target, and replaced there atomically; the link itself stays as it is.
// Followed link by link, so that a target that does not exist yet is found as well; as many links
// as the system itself follows.
std::expected<std::filesystem::path, std::string> link_target(const std::filesystem::path& path) {
  constexpr int kMaxLinks = 40;
  std::filesystem::path target = path;
  std::error_code error;
  for (int followed = 0; followed < kMaxLinks; ++followed) {
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(target, error))) return target;
    const auto next = std::filesystem::read_symlink(target, error);
    if (error) return std::unexpected(error.message());
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return std::unexpected(std::string(std::strerror(ELOOP)));
}

// Renames `path` itself to the first free "<name>.broken", "<name>.2.broken", …; never replaces an
// earlier one. A link is what is set aside, never its target: the target may be anything of the
// user's anywhere, and only the store's own name is ours to move.
std::expected<std::filesystem::path, std::string> set_aside(const std::filesystem::path& path) {
  for (unsigned number = 1; number < 1000; ++number) {
    const std::string suffix = number == 1 ? ".broken" : fmt::format(".{}.broken", number);
    std::filesystem::path aside = path;
    aside += suffix;
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    if (errno != EEXIST) return std::unexpected(errno_text());
  }
  return std::unexpected(std::string("no free name to keep it under"));
}

bool inside(const std::filesystem::path& folder, const std::filesystem::path& root) {
  if (root.empty()) return false;
  std::error_code error;
  const auto real_root = std::filesystem::weakly_canonical(root, error);
  if (error) return false;
  const auto [end, _] = std::ranges::mismatch(real_root, folder);
  return end == real_root.end();
}

}  // namespace

std::expected<void, std::string> JsonStore::check_writable(const std::filesystem::path& target) const {
  struct stat info {};
  if (::lstat(target.c_str(), &info) == 0) {
    // A rename over a FIFO or a device would put a file in its place; a write through would feed it.
    if (!S_ISREG(info.st_mode)) return std::unexpected(std::string("it is not a regular file"));
    if (info.st_uid != ::geteuid()) return std::unexpected(std::string("the file is not the user's own"));
  } else if (errno != ENOENT) {
    return std::unexpected(errno_text());
  }
  std::error_code error;
  const auto folder = std::filesystem::canonical(target.parent_path(), error);
  if (error) return std::unexpected(error.message());
  if (!inside(folder, directory_) && !inside(folder, own_folder_)) {
    return std::unexpected(fmt::format("its link leads outside the user's folders, to '{}'", target.string()));
  }
  return {};
}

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
  CORVANA_TRY(const auto path, path_of(file));
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return nlohmann::ordered_json::object();

  const auto unreadable = [&](std::string_view reason) {
    return std::unexpected(fmt::format("Failed to read store file '{}': {}", file, reason));
  };
  auto opened = base::open_regular_file(path.c_str());
  if (!opened) return unreadable(opened.error());
  std::string problem;
  std::expected<std::string, std::string> text = std::string();
  if (opened->size <= kStoreFileLimits.max_bytes)
    text = base::read_to_end(opened->file.get(), kStoreFileLimits.max_bytes);
  if (!text) return unreadable(text.error());

  if (opened->size > kStoreFileLimits.max_bytes) {
    problem = fmt::format("is larger than {} bytes", kStoreFileLimits.max_bytes);
  } else if (auto bounded = check_json_limits(*text, kStoreFileLimits); !bounded) {
    problem = bounded.error();
  } else if (auto content = nlohmann::ordered_json::parse(*text, nullptr, false);
             !content.is_discarded() && content.is_object()) {
    return content;
  } else {
    problem = "is not a JSON object";
  }
  // Kept, never deleted: the user may want its content back, and the next save starts afresh.
  auto aside = set_aside(path);
  if (!aside) return std::unexpected(fmt::format("Store file '{}' {}", file, problem));
  return std::unexpected(
      fmt::format("Store file '{}' {}; it was kept as '{}'", file, problem, aside->filename().string()));
}

std::expected<void, std::string> JsonStore::save(std::string_view file, const nlohmann::ordered_json& content) const {
  CORVANA_TRY(const auto path, path_of(file));
  if (!content.is_object())
    return std::unexpected(fmt::format("Content for store file '{}' is not a JSON object", file));

  const auto failed = [&](std::string_view reason) {
    return std::unexpected(fmt::format("Failed to write store file '{}': {}", file, reason));
  };
  const std::string text = content.dump(2);
  if (auto bounded = check_json_limits(text, kStoreFileLimits); !bounded) return failed(bounded.error());

  std::error_code error;
  std::filesystem::create_directories(directory_, error);
  if (error) return std::unexpected(fmt::format("Failed to create data directory: {}", error.message()));
  auto target = link_target(path);
  if (!target) return failed(target.error());
  if (auto writable = check_writable(*target); !writable) return failed(writable.error());
  if (auto replaced = base::replace_file_atomically(*target, text); !replaced) return failed(replaced.error());
  return {};
}

}  // namespace corvana::shell
