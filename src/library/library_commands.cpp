#include "library/library_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "base/base64_file.h"
#include "library/page_named_file.h"
#include "base/path_text.h"
#include "recorder/recording_names.h"
#include "base/utc_time.h"

namespace corvana::library {
namespace {

namespace fs = std::filesystem;

// The RIFF size field counts 32 bits' worth of bytes after the first eight: no WAV file is larger.
constexpr std::uint64_t kMaxWavFileBytes = 8 + std::uint64_t{0xFFFFFFFF};

std::optional<RecordingInfo> describe(const fs::path& folder, const fs::directory_entry& entry) {
  const std::string name = entry.path().filename().native();
  if (!recorder::has_wav_extension(name)) return std::nullopt;
  // lstat: the entry's own size and time; a symbolic link is not followed. Only regular files are
  // recordings: a folder, a FIFO or a link named like one is nothing the page could read.
  struct stat info{};
  if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_mtim.tv_sec < 0) {
    return std::nullopt;
  }
  return RecordingInfo{
      .name = base::lossy_utf8(name),
      .path = base::path_text(folder / name),
      .size_bytes = static_cast<std::uint64_t>(info.st_size),
      .modified = base::format_minute(base::utc_from_unix_seconds(static_cast<std::uint64_t>(info.st_mtim.tv_sec))),
      .path_bytes = base::exact_path_form(folder / name),
  };
}

}  // namespace

std::expected<std::vector<RecordingInfo>, std::string> list_recordings(recorder::SharedState& shared) {
  fs::path folder;
  {
    // Let go before the folder is read: the recording commands must never wait behind a slow disk.
    auto state = shared.lock();
    if (!state) return std::unexpected(state.error());
    folder = (*state)->recordings_dir;
  }

  std::error_code error;
  (void)fs::status(folder, error);
  if (error) return std::vector<RecordingInfo>{};

  fs::directory_iterator listing(folder, error);
  if (error) return std::unexpected("Failed to read directory: " + error.message());

  std::vector<RecordingInfo> recordings;
  for (auto end = fs::directory_iterator(); listing != end; listing.increment(error)) {
    if (error) break;
    if (auto info = describe(folder, *listing)) recordings.push_back(std::move(*info));
  }
  std::ranges::stable_sort(recordings, std::ranges::greater{}, &RecordingInfo::modified);
  return recordings;
}

std::expected<base::JsonText, std::string> read_audio_file(const std::string& path) {
  auto opened = open_page_named_file(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (opened->size > kMaxWavFileBytes) return std::unexpected(std::string(kFileTooLargeText));
  auto answer = base::base64_json_of_file(opened->file.get());
  if (!answer) return std::unexpected(std::move(answer.error()));
  return base::JsonText{std::move(*answer)};
}

}  // namespace corvana::library
