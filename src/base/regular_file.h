#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <expected>
#include <string>

#include "base/unique_fd.h"

namespace corvana::base {

struct OpenedFile {
  UniqueFd file;
  std::uint64_t size = 0;
};

// Opens `path` for reading only when it is a regular file (a symbolic link to one counts), with
// the system's text or "Not a regular file" when it is not. The open itself never waits: a FIFO
// would otherwise block it until a writer came, and a device may never end. Header-only, as
// UniqueFd is, for the recordings library and the shell's store alike. `extra_flags` such as
// O_NOFOLLOW are added to the open's own.
inline std::expected<OpenedFile, std::string> open_regular_file(const char* path, int extra_flags = 0) {
  UniqueFd file(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extra_flags));
  if (!file) return std::unexpected(std::string(std::strerror(errno)));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (!S_ISREG(info.st_mode)) return std::unexpected(std::string("Not a regular file"));
  return OpenedFile{.file = std::move(file), .size = static_cast<std::uint64_t>(info.st_size)};
}

}  // namespace corvana::base
