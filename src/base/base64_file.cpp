#include "base/base64_file.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/base64.h"
#include "base/posix_io.h"
#include "base/try.h"

namespace corvana::base {
namespace {

// A multiple of 3, so that only the last piece can need padding; large enough that a read costs
// little next to its encoding, small enough to stay in the cache between the two.
constexpr std::size_t kPieceBytes = 3 * 256 * 1024;

// Fills `buffer` unless the file ends first; answers how much it read.
std::expected<std::size_t, std::string> read_piece(int fd, std::span<unsigned char> buffer) {
  auto got = read_full(fd, buffer);
  if (!got) return std::unexpected("Failed to read file: " + got.error().message());
  return *got;
}

// Most of the time of writing a fresh 100 MB answer goes to the kernel's faults on its pages, one
// per 4 KiB; asking for huge pages makes them one per 2 MiB where the system allows it.
void prefer_huge_pages(std::string& answer) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHugePage = 2 << 20;
  const auto start = (reinterpret_cast<std::uintptr_t>(answer.data()) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(answer.data()) + answer.capacity()) & ~(kHugePage - 1);
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)answer;
#endif
}

}  // namespace

std::expected<std::string, std::string> base64_json_of_file(int fd) {
  struct stat info {};
  const std::size_t expected_bytes =
      ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  std::string answer;
  answer.reserve(base64_size(expected_bytes) + 2);
  prefer_huge_pages(answer);
  answer.push_back('"');

  const auto piece = std::make_unique_for_overwrite<unsigned char[]>(kPieceBytes);
  // Read to the end rather than trusting the size: a recording may still be growing, and then the
  // answer grows with it.
  for (;;) {
    CORVANA_TRY(auto got, read_piece(fd, std::span(piece.get(), kPieceBytes)));
    if (got == 0) break;
    const std::span bytes(piece.get(), got);
    answer.resize_and_overwrite(answer.size() + base64_size(bytes.size()), [&](char* text, std::size_t size) {
      return static_cast<std::size_t>(base64_encode_to(bytes, text + size - base64_size(bytes.size())) - text);
    });
    if (got < kPieceBytes) break;
  }
  answer.push_back('"');
  return answer;
}

}  // namespace corvana::base
