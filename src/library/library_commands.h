#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recorder/app_state.h"
#include "base/json_text.h"

namespace corvana::library {

struct RecordingInfo {
  std::string name;
  std::string path;
  std::uint64_t size_bytes = 0;
  std::string modified;  // "YYYY-MM-DD HH:MM" in UTC
  std::string id;        // how every other command names this recording (recording_id)
  // When the recording was started, in seconds since the epoch, as its name says; nothing for a
  // name that does not say.
  std::optional<std::uint64_t> started_at;

  bool operator==(const RecordingInfo&) const = default;
};

// The regular ".wav" files of the recordings folder, newest first; [] while the folder does not exist.
std::expected<std::vector<RecordingInfo>, std::string> list_recordings(recorder::SharedState& state);

// The entry `name` of the recordings folder as the listing shows it; nothing when the listing
// leaves it out (not a recording's name, not a regular file, no valid time).
std::optional<RecordingInfo> describe_recording(const std::filesystem::path& folder, const std::string& name);

// Where the recordings are, as text for the page to show.
std::expected<std::string, std::string> recordings_folder_text(recorder::SharedState& state);

inline constexpr std::string_view kFileTooLargeText =
    "Failed to read file: The file is larger than a WAV file can be (4 GiB)";

// The whole file as a JSON string of its standard Base64 text. Only a recording in the recordings
// folder is read (recording_at_path), and only a regular file, never through a symbolic link: other
// kinds of file fail with "Not a regular file" and are never read, so no read can wait forever.
// `folder` is the recordings folder, which never changes while the program runs: the read needs no
// state lock.
std::expected<base::JsonText, std::string> read_audio_file(const std::filesystem::path& folder,
                                                           const std::string& path);

// The same for the recording or prepared file an id names (resolve_audio_id); failures name the id.
std::expected<base::JsonText, std::string> read_audio_file_by_id(recorder::SharedState& state, const std::string& id);

}  // namespace corvana::library
