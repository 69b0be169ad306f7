#include "recorder/recording_names.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <fmt/format.h>
#include <system_error>

namespace corvana::recorder {

bool has_wav_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "wav";
}

std::filesystem::path compressed_copy_path(const std::filesystem::path& recording) {
  std::filesystem::path copy = recording;
  copy.replace_filename("." + recording.stem().native() + ".ogg");
  return copy;
}

std::string recording_file_name(const base::UtcDateTime& started) {
  return RecordingName{.folder = {}, .started = started}.path().string();
}

std::expected<std::uint64_t, std::string> unix_seconds(std::chrono::system_clock::time_point instant) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(instant.time_since_epoch()).count();
  if (seconds < 0) return std::unexpected(std::string(kClockBeforeEpochText));
  return static_cast<std::uint64_t>(seconds);
}

std::filesystem::path RecordingName::path() const {
  const std::string timestamp = base::format_file_timestamp(started);
  return folder / (number == 1 ? fmt::format("corvana_{}.wav", timestamp)
                               : fmt::format("corvana_{}_{}.wav", timestamp, number));
}

RecordingName unused_recording_name(const std::filesystem::path& folder, const base::UtcDateTime& started) {
  RecordingName name{.folder = folder, .started = started};
  std::error_code ignored;
  while (std::filesystem::exists(std::filesystem::symlink_status(name.path(), ignored))) ++name.number;
  return name;
}

std::expected<NewRecordingFile, std::string> create_recording_file(RecordingName name) {
  for (;; ++name.number) {
    auto path = name.path();
    // O_EXCL also refuses a symbolic link at the path, dangling or not, as the name choice does.
    base::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file) {
      // Held until the writer closes the file: another instance of the program sees that the file
      // is still being written and does not move it away. Advisory only; a file system without
      // locks still records.
      (void)::flock(file.get(), LOCK_EX | LOCK_NB);
      return NewRecordingFile{.path = std::move(path), .file = std::move(file)};
    }
    if (errno != EEXIST) return std::unexpected(std::system_category().message(errno));
  }
}

}  // namespace corvana::recorder
