#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvana::shell {

// The per-user data directory: $XDG_DATA_HOME/<identifier>, else ~/.local/share/<identifier>.
std::filesystem::path data_directory(const std::function<std::optional<std::string>(const char*)>& environment,
                                     std::string_view identifier);

// A plain file name: not empty, no "/", not "." or "..", no NUL.
bool is_plain_file_name(std::string_view name);

// Named JSON object files in one directory. Member order is kept as written. Saving goes through
// a temporary file in the same directory and a rename, so a crash leaves the old file or the new
// one, never half of one; a file that is a symbolic link is written through to its target when that
// is a regular file of the user's (or not there yet) inside the directory or `own_folder` (the
// home folder), and refused otherwise.
class JsonStore {
 public:
  explicit JsonStore(std::filesystem::path directory, std::filesystem::path own_folder = {})
      : directory_(std::move(directory)), own_folder_(std::move(own_folder)) {}

  // The file's object; an empty object when the file does not exist. Only a regular file is read,
  // without waiting (a FIFO or a device in its place fails), up to kStoreFileLimits. A regular
  // file whose content is no usable JSON object is renamed aside with a ".broken" suffix (a link
  // itself, its target left alone), so that the next load starts afresh; the failure names the file
  // it was kept as.
  std::expected<nlohmann::ordered_json, std::string> load(std::string_view file) const;
  std::expected<void, std::string> save(std::string_view file, const nlohmann::ordered_json& content) const;

 private:
  std::expected<std::filesystem::path, std::string> path_of(std::string_view file) const;
  std::expected<void, std::string> check_writable(const std::filesystem::path& target) const;

  std::filesystem::path directory_;
  std::filesystem::path own_folder_;
};

}  // namespace corvana::shell
