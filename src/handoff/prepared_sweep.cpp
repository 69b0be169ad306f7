#include "handoff/prepared_sweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "handoff/prepared_output.h"
#include "recorder/recording_names.h"

namespace corvana::handoff {
namespace {

constexpr std::size_t kUniquePartLength = 6;  // the XXXXXX mkstemps fills

bool is_letter_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

bool is_prepared_recording_name(const std::string& name) {
  std::size_t suffix = name.ends_with(kFlacSuffix)  ? kFlacSuffix.size()
                       : name.ends_with(kOggSuffix) ? kOggSuffix.size()
                                                    : 0;
  // An imported recording's original is prepared under its own ending.
  for (const auto extension : recorder::kOriginalExtensions) {
    if (suffix == 0 && name.ends_with(extension)) suffix = extension.size();
  }
  if (suffix == 0 || name.size() != kPreparedNamePrefix.size() + kUniquePartLength + suffix) return false;
  if (!name.starts_with(kPreparedNamePrefix)) return false;
  const std::string_view unique = std::string_view(name).substr(kPreparedNamePrefix.size(), kUniquePartLength);
  for (const char c : unique) {
    if (!is_letter_or_digit(c)) return false;
  }
  return true;
}

std::expected<std::size_t, std::string> sweep_prepared_recordings(const std::filesystem::path& folder) {
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return std::unexpected("Failed to open " + folder.string() + ": " + std::strerror(errno));
  // fdopendir owns the descriptor from here on; the names below are looked at and removed relative
  // to it, so a folder swapped for a link meanwhile cannot redirect the removal.
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(folder_fd));
  if (!dir) {
    const int error = errno;
    ::close(folder_fd);
    return std::unexpected("Failed to read " + folder.string() + ": " + std::strerror(error));
  }
  const uid_t me = ::getuid();
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (!is_prepared_recording_name(name)) continue;
    struct stat info {};
    if (::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != me) continue;
    // unlinkat removes a name, never what a link points at, so even a file replaced by a link
    // after the look above takes nothing else with it.
    if (::unlinkat(folder_fd, name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

}  // namespace corvana::handoff
