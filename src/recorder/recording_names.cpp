#include "recorder/recording_names.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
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
  return original_copy_path(recording, ".ogg");
}

std::filesystem::path original_copy_path(const std::filesystem::path& recording, std::string_view extension) {
  std::filesystem::path copy = recording;
  copy.replace_filename("." + recording.stem().native() + std::string(extension));
  return copy;
}

std::vector<std::filesystem::path> audio_copy_paths(const std::filesystem::path& recording) {
  std::vector<std::filesystem::path> copies{compressed_copy_path(recording)};
  for (const auto extension : kOriginalExtensions) copies.push_back(original_copy_path(recording, extension));
  return copies;
}

std::optional<std::uint64_t> recording_started_at(std::string_view name) {
  constexpr std::string_view kPrefix = "corvana_";
  constexpr std::string_view kSuffix = ".wav";
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return std::nullopt;
  name = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  const auto digits = [](std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
  };
  // "YYYYMMDD_HHMMSS", then "_N" for the second and later recordings of the same second.
  if (name.size() < 15 || name[8] != '_' || !digits(name.substr(0, 8)) || !digits(name.substr(9, 6)))
    return std::nullopt;
  if (name.size() > 15 && (name[15] != '_' || !digits(name.substr(16)))) return std::nullopt;
  const auto number = [&](std::size_t at, std::size_t width) {
    unsigned value = 0;
    for (const char c : name.substr(at, width)) value = value * 10 + static_cast<unsigned>(c - '0');
    return value;
  };
  return base::unix_seconds_from_utc({
      .year = number(0, 4),
      .month = static_cast<std::uint8_t>(number(4, 2)),
      .day = static_cast<std::uint8_t>(number(6, 2)),
      .hour = static_cast<std::uint8_t>(number(9, 2)),
      .minute = static_cast<std::uint8_t>(number(11, 2)),
      .second = static_cast<std::uint8_t>(number(13, 2)),
  });
}

std::expected<std::uint64_t, std::string> unix_seconds(std::chrono::system_clock::time_point instant) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(instant.time_since_epoch()).count();
  if (seconds < 0) return std::unexpected(std::string(kClockBeforeEpochText));
  return static_cast<std::uint64_t>(seconds);
}

std::filesystem::path RecordingName::path() const {
  const std::string timestamp = base::format_file_timestamp(started);
  return folder /
         (number == 1 ? fmt::format("corvana_{}.wav", timestamp) : fmt::format("corvana_{}_{}.wav", timestamp, number));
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
    // Private like the notes and the settings: a meeting is nothing for the machine's other users.
    base::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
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
