#pragma once

#include <expected>
#include <string>

#include "base/regular_file.h"

namespace corvana::library {

// Opens a regular file by the path the page named, for reading. Fails with "Failed to open file
// <path>: <reason>", the path made UTF-8 for the page to show, also when the path holds a NUL, which
// the page's JSON can carry but the system would read as the end of another path.
std::expected<base::OpenedFile, std::string> open_page_named_file(const std::string& path);

}  // namespace corvana::library
