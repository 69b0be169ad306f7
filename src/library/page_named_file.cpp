/*
 * Opens a file for reading by a path received as text, giving every failure the same message
 * shape.
 */
#include "library/page_named_file.h"

#include <cerrno>
#include <cstring>

#include "base/path_text.h"

namespace corvana::library {

std::expected<base::OpenedFile, std::string> open_page_named_file(const std::string& path) {
  const auto failure = [&](const std::string& reason) { return "Failed to open file " + base::lossy_utf8(path) + ": " + reason; };
  // c_str() would end at the NUL and open a shorter path, so this check comes first.
  if (path.find('\0') != std::string::npos) return std::unexpected(failure(std::strerror(EINVAL)));
  auto opened = base::open_regular_file(path.c_str());
  if (!opened) return std::unexpected(failure(opened.error()));
  return opened;
}

}  // namespace corvana::library
