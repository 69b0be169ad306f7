#include "library/library_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "base/base64_file.h"
#include "base/try.h"
#include "library/audio_ids.h"
#include "base/path_text.h"
#include "recorder/recording_names.h"
#include "base/utc_time.h"

namespace corvana::library {
namespace {

namespace fs = std::filesystem;

// The RIFF size field counts 32 bits' worth of bytes after the first eight: no WAV file is larger.
constexpr std::uint64_t kMaxWavFileBytes = 8 + std::uint64_t{0xFFFFFFFF};

}  // namespace

std::optional<RecordingInfo> describe_recording(const fs::path& folder, const std::string& name) {
  if (!recorder::has_wav_extension(name)) return std::nullopt;
  const fs::path path = folder / name;
  // lstat: the entry's own size and time; a symbolic link is not followed. Only regular files are
  // recordings: a folder, a FIFO or a link named like one is nothing the page could read.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_mtim.tv_sec < 0) {
    return std::nullopt;
  }
  return RecordingInfo{
      .name = base::lossy_utf8(name),
      .path = base::path_text(folder / name),
      .size_bytes = static_cast<std::uint64_t>(info.st_size),
      .modified = base::format_minute(base::utc_from_unix_seconds(static_cast<std::uint64_t>(info.st_mtim.tv_sec))),
      .id = recording_id(name),
      .started_at = recorder::recording_started_at(name),
  };
}

std::expected<std::vector<RecordingInfo>, std::string> list_recordings(recorder::SharedState& shared) {
  fs::path folder;
  {
    // Let go before the folder is read: the recording commands must never wait behind a slow disk.
    CORVANA_TRY(auto state, shared.lock());
    folder = state->recordings_dir;
  }

  std::error_code error;
  (void)fs::status(folder, error);
  if (error) return std::vector<RecordingInfo>{};

  fs::directory_iterator listing(folder, error);
  if (error) return std::unexpected("Failed to read directory: " + error.message());

  std::vector<RecordingInfo> recordings;
  for (auto end = fs::directory_iterator(); listing != end; listing.increment(error)) {
    if (error) break;
    if (auto info = describe_recording(folder, listing->path().filename().native()))
      recordings.push_back(std::move(*info));
  }
  std::ranges::stable_sort(recordings, std::ranges::greater{}, &RecordingInfo::modified);
  return recordings;
}

namespace {

std::expected<base::JsonText, std::string> read_whole(const fs::path& path, const std::string& named) {
  auto opened = open_audio_file(path);
  if (!opened) return std::unexpected("Failed to open file " + named + ": " + opened.error());
  if (opened->size > kMaxWavFileBytes) return std::unexpected(std::string(kFileTooLargeText));
  CORVANA_TRY(auto answer, base::base64_json_of_file(opened->file.get()));
  return base::JsonText{std::move(answer)};
}

}  // namespace

std::expected<std::string, std::string> recordings_folder_text(recorder::SharedState& shared) {
  CORVANA_TRY(auto state, shared.lock());
  if (!state->recordings_dir_shown.empty()) return state->recordings_dir_shown;
  return base::path_text(state->recordings_dir);
}

std::expected<base::JsonText, std::string> read_audio_file(const fs::path& folder, const std::string& path) {
  const std::string shown = base::lossy_utf8(path);
  // A NUL would end the path early for the system: what the page sent names no file.
  if (path.find('\0') != std::string::npos)
    return std::unexpected("Failed to open file " + shown + ": Invalid argument");
  const auto recording = recording_at_path(folder, path);
  if (!recording) return std::unexpected("Failed to open file " + shown + ": Not a recording in the recordings folder");
  return read_whole(*recording, shown);
}

std::expected<base::JsonText, std::string> read_audio_file_by_id(recorder::SharedState& state, const std::string& id) {
  CORVANA_TRY(const auto file, resolve_audio_id(state, id));
  return read_whole(file.path, "'" + base::lossy_utf8(id) + "'");
}

}  // namespace corvana::library
