#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvana::base {

// Replaces `target` with `bytes` so that a reader sees either the old file or the whole new one,
// also after a crash or power loss: a temporary file in the same folder, fsync, rename, then fsync
// of the folder. On failure the old file is untouched and the temporary file is gone. Errors name
// the failed call and the system's text.
std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Writes `bytes` to a new file "<stem><extension>" in `folder`, or "<stem> 2<extension>",
// "<stem> 3<extension>", … when that name is taken: an existing file is never opened for writing,
// and a symbolic link in the way counts as taken. Answers the path written.
std::expected<std::filesystem::path, std::string> write_new_file(const std::filesystem::path& folder,
                                                                 std::string_view stem, std::string_view extension,
                                                                 std::string_view bytes);

// The whole file, or nothing when it does not exist.
std::expected<std::optional<std::string>, std::string> read_file_if_present(const std::filesystem::path& path);

}  // namespace corvana::base
