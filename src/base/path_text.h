#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvana::base {

// Bytes read as UTF-8 with every invalid sequence replaced by U+FFFD, one replacement per maximal
// invalid subpart as the Unicode standard recommends.
std::string lossy_utf8(std::string_view bytes);

// How paths are handed to the page.
inline std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

}  // namespace corvana::base
