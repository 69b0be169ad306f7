/*
 * Wraps the POSIX read and write calls so that partial transfers and signal interruptions stay
 * hidden from callers. The reads and writes run through repeat(), which advances by what each call
 * moved; the writes then pass its count to all_of(), which turns a short one into an error.
 * read_to_end builds on read_full to collect input of unknown length up to a limit.
 */
#include "base/posix_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>

namespace corvana::base {
namespace {

// The loop every call shares: `step` moves up to `left` bytes at `done` and answers what the
// system call answered.
// Stops early only where the call moved nothing: the end of the file for a read.
template <typename Step>
std::expected<std::size_t, PosixError> repeat(const char* call, std::size_t size, Step step) {
  std::size_t done = 0;
  // An empty buffer makes no system call and succeeds with 0.
  while (done < size) {
    const ssize_t moved = step(done, size - done);
    // A signal arrived before anything moved, so the same range is tried again.
    if (moved < 0 && errno == EINTR) continue;
    // The count moved so far is dropped: a caller sees only the error, though earlier bytes may
    // already have been read or written.
    if (moved < 0) return std::unexpected(PosixError{call, errno});
    if (moved == 0) break;
    done += static_cast<std::size_t>(moved);
  }
  return done;
}

// A write that moves nothing of a non-empty buffer would otherwise be retried forever.
std::expected<void, PosixError> all_of(const char* call, std::size_t size,
                                       std::expected<std::size_t, PosixError> moved) {
  if (!moved) return std::unexpected(moved.error());
  // A call that answered 0 set no errno, so EIO stands for it.
  if (*moved < size) return std::unexpected(PosixError{call, EIO});
  return {};
}

}  // namespace

std::string PosixError::message() const { return std::strerror(code); }

// Unlike message(), puts the name of the failed call before the reason.
std::string PosixError::text() const { return fmt::format("{}: {}", call, std::strerror(code)); }

std::expected<std::size_t, PosixError> read_full(int fd, std::span<unsigned char> buffer) {
  return repeat("read", buffer.size(),
                [&](std::size_t done, std::size_t left) { return ::read(fd, buffer.data() + done, left); });
}

std::expected<std::size_t, PosixError> pread_full(int fd, std::span<unsigned char> buffer, off_t offset) {
  return repeat("pread", buffer.size(), [&](std::size_t done, std::size_t left) {
    // pread leaves the descriptor's own position alone, so the offset has to advance with what was
    // already read.
    return ::pread(fd, buffer.data() + done, left, offset + static_cast<off_t>(done));
  });
}

std::expected<std::string, std::string> read_to_end(int fd, std::size_t max_bytes) {
  constexpr std::size_t kChunk = 64 * 1024;
  std::string text;
  std::size_t used = 0;
  for (;;) {
    // Checked before the text grows again, which keeps its size within max_bytes plus one chunk.
    if (used > max_bytes) return std::unexpected(fmt::format("larger than {} bytes", max_bytes));
    text.resize(used + kChunk);
    const auto got = read_full(fd, std::span(reinterpret_cast<unsigned char*>(text.data()) + used, kChunk));
    if (!got) return std::unexpected(got.error().text());
    used += *got;
    // read_full comes back short only at the end of the input. Input of exactly 64 KiB therefore
    // takes a second round, which reads 0.
    if (*got < kChunk) break;
  }
  text.resize(used);
  // The last round leaves the loop without passing the check at its top. With a limit of 100, a
  // file of 101 bytes is read in one round and refused here, while one of 100 passes.
  if (used > max_bytes) return std::unexpected(fmt::format("larger than {} bytes", max_bytes));
  return text;
}

std::expected<void, PosixError> write_all(int fd, std::span<const unsigned char> bytes) {
  return all_of("write", bytes.size(), repeat("write", bytes.size(), [&](std::size_t done, std::size_t left) {
                  return ::write(fd, bytes.data() + done, left);
                }));
}

std::expected<void, PosixError> write_all(int fd, std::string_view bytes) {
  return write_all(fd, std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

std::expected<void, PosixError> pwrite_all(int fd, std::span<const unsigned char> bytes, off_t offset) {
  // As with pread, each retry continues at the offset plus what was already written.
  return all_of("pwrite", bytes.size(), repeat("pwrite", bytes.size(), [&](std::size_t done, std::size_t left) {
                  return ::pwrite(fd, bytes.data() + done, left, offset + static_cast<off_t>(done));
                }));
}

}  // namespace corvana::base
