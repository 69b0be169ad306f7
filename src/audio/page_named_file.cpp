/*
 * Opens a regular file by its path and words each failure alike, with the path made valid UTF-8.
 */
#include "audio/page_named_file.h"

#include <cerrno>
#include <cstring>

#include "audio/path_text.h"

namespace corvana {

std::expected<OpenedFile, std::string> open_page_named_file(const std::string& path) {
  const auto failure = [&](const std::string& reason) { return "Failed to open file " + lossy_utf8(path) + ": " + reason; };
  // c_str() would end at an embedded NUL and name a shorter path.
  if (path.find('\0') != std::string::npos) return std::unexpected(failure(std::strerror(EINVAL)));
  auto opened = open_regular_file(path.c_str());
  if (!opened) return std::unexpected(failure(opened.error()));
  return opened;
}

}  // namespace corvana
