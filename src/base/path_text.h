#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvana::base {

// Bytes read as UTF-8 with every invalid sequence replaced by U+FFFD, one replacement per maximal
// invalid subpart as the Unicode standard recommends.
std::string lossy_utf8(std::string_view bytes);

// How paths are handed to the page.
inline std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

// The path's exact bytes in lower-case hexadecimal, handed to the page beside path_text only when
// the two differ: two names that are not UTF-8 can read the same, and only the bytes open the file.
std::optional<std::string> exact_path_form(const std::filesystem::path& path);

// The bytes an exact_path_form stands for; nothing for a text that is not one.
std::optional<std::string> path_from_exact_form(std::string_view hex);

}  // namespace corvana::base
