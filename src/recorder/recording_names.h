#pragma once

#include <array>
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"
#include "base/utc_time.h"

namespace corvana::recorder {

inline constexpr const char* kClockBeforeEpochText = "System clock is set before 1970-01-01; cannot name the recording";

// The part after the last "." is exactly "wav" (case-sensitive); a name whose only "." is its first
// character has no extension. The one rule for what counts as a recording's name.
bool has_wav_extension(std::string_view name);

// "." + the recording's name without ".wav" + ".ogg", beside it: the compressed copy made while it
// records. Hidden, and no recording's name, so neither the library nor a file manager lists it.
std::filesystem::path compressed_copy_path(const std::filesystem::path& recording);

// The endings an imported recording's original may keep beside it, one for each kind of file
// Gemini takes as it is. Never ".ogg", the recorder's own copy: an imported Ogg is ".oga".
inline constexpr std::array<std::string_view, 5> kOriginalExtensions = {".oga", ".mp3", ".flac", ".aac", ".aiff"};

// "." + the recording's name without ".wav" + `extension`, beside it, as the compressed copy is:
// where an imported recording keeps the file it was made from.
std::filesystem::path original_copy_path(const std::filesystem::path& recording, std::string_view extension);

// Every hidden file that is the same meeting's audio as `recording`: its compressed copy and each
// name its original may have. Whatever moves or removes the recording takes these with it.
std::vector<std::filesystem::path> audio_copy_paths(const std::filesystem::path& recording);

// When a recording named `name` was started, in seconds since the epoch, read back from a name
// RecordingName gave, numbered or not; nothing for any other name (a file the
// user put there, a name whose date the calendar does not have).
std::optional<std::uint64_t> recording_started_at(std::string_view name);

// Seconds since the epoch of a system-clock instant, or kClockBeforeEpochText for an instant
// before 1970.
std::expected<std::uint64_t, std::string> unix_seconds(std::chrono::system_clock::time_point instant);

// A recording's place in its folder. Recordings started within the same UTC second are numbered:
// the first keeps the plain name, the next ones get "_2", "_3", … before ".wav".
struct RecordingName {
  std::filesystem::path folder;
  base::UtcDateTime started;
  unsigned number = 1;

  std::filesystem::path path() const;
};

// The first name for a recording started at `started` whose path is free in `folder`, so no
// earlier file is ever overwritten.
RecordingName unused_recording_name(const std::filesystem::path& folder, const base::UtcDateTime& started);

struct NewRecordingFile {
  std::filesystem::path path;
  base::UniqueFd file;  // open for writing, empty
};

// Creates the file for `name` and opens it, never truncating an existing file: when that path has
// been taken since the name was chosen (by another process starting a recording in the same
// second), the next free number is taken instead. Errors are the system's text.
std::expected<NewRecordingFile, std::string> create_recording_file(RecordingName name);

}  // namespace corvana::recorder
