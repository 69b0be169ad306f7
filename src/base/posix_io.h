#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace corvana::base {

// A failed system call: which one, and errno as it left it.
struct PosixError {
  const char* call;
  int code;

  // The system's text alone, for messages that say in their own words what was being done.
  std::string message() const;
  // "<call>: <the system's text>".
  std::string text() const;
};

// Each call is retried after EINTR until all of it is done, the file ends or the call fails.

// Reads until `buffer` is full or the file ends; answers how much was read.
std::expected<std::size_t, PosixError> read_full(int fd, std::span<unsigned char> buffer);
// As read_full, from `offset` on, leaving the descriptor's position as it was.
std::expected<std::size_t, PosixError> pread_full(int fd, std::span<unsigned char> buffer, off_t offset);
// Reads to the end of the file, refused once it holds more than `max_bytes`; the error is the
// failed call's text or names the limit.
std::expected<std::string, std::string> read_to_end(int fd, std::size_t max_bytes);

std::expected<void, PosixError> write_all(int fd, std::span<const unsigned char> bytes);
std::expected<void, PosixError> write_all(int fd, std::string_view bytes);
std::expected<void, PosixError> pwrite_all(int fd, std::span<const unsigned char> bytes, off_t offset);

}  // namespace corvana::base
