#include "base/safe_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <limits>

#include "base/posix_io.h"
#include "base/regular_file.h"
#include "base/try.h"
#include "base/unique_fd.h"

namespace corvana::base {
namespace {

namespace fs = std::filesystem;

// Enough for every copy a person keeps of one meeting's notes; past it something is wrong with
// the folder, and trying on would only spin.
constexpr int kMaxNumberedCopies = 1000;

std::string failed(const char* call) { return fmt::format("{}: {}", call, std::strerror(errno)); }

// Written, flushed to the disk and closed; close's own error counts, since some file systems only
// report a failed write there.
std::expected<void, std::string> fill_and_close(UniqueFd file, std::string_view bytes) {
  if (auto written = write_all(file.get(), bytes); !written) return std::unexpected(written.error().text());
  if (::fsync(file.get()) != 0) return std::unexpected(failed("fsync"));
  if (::close(file.release()) != 0) return std::unexpected(failed("close"));
  return {};
}

}  // namespace

std::expected<void, std::string> replace_file_atomically(const fs::path& target, std::string_view bytes) {
  // A dot name not ending in a known suffix: never listed as a recording or as notes, even when a
  // crash leaves it behind.
  std::string temporary = (target.parent_path() / ("." + target.filename().native() + ".XXXXXX")).native();
  UniqueFd file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!file) return std::unexpected(failed("mkostemp"));

  auto written = fill_and_close(std::move(file), bytes);
  if (written && ::rename(temporary.c_str(), target.c_str()) != 0) written = std::unexpected(failed("rename"));
  if (!written) {
    ::unlink(temporary.c_str());
    return written;
  }
  // The rename itself lasts only once the folder's entry is on the disk.
  UniqueFd folder(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder || ::fsync(folder.get()) != 0) return std::unexpected(failed("fsync"));
  return {};
}

std::expected<fs::path, std::string> write_new_file(const fs::path& folder, std::string_view stem,
                                                    std::string_view extension, std::string_view bytes) {
  for (int number = 1; number <= kMaxNumberedCopies; ++number) {
    const std::string name =
        number == 1 ? fmt::format("{}{}", stem, extension) : fmt::format("{} {}{}", stem, number, extension);
    const fs::path path = folder / name;
    // Private, as notes are wherever they are kept; the user may share the file on purpose.
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file && errno == EEXIST) continue;
    if (!file) return std::unexpected(failed("open"));
    if (auto written = fill_and_close(std::move(file), bytes); !written) {
      // A half-written file is worse than none: the next export would number itself after it.
      ::unlink(path.c_str());
      return std::unexpected(written.error());
    }
    return path;
  }
  return std::unexpected(fmt::format("open: {} names taken", kMaxNumberedCopies));
}

std::expected<std::optional<std::string>, std::string> read_file_if_present(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) return std::nullopt;
  // Only a regular file: a FIFO named like notes would hold the command worker until a writer came.
  auto opened = open_regular_file(path.c_str());
  if (!opened) return std::unexpected("open: " + opened.error());
  CORVANA_TRY(auto content, read_to_end(opened->file.get(), std::numeric_limits<std::size_t>::max()));
  return content;
}

}  // namespace corvana::base
