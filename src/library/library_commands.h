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
  // exact_path_form of the path, present only when `path` had to replace bytes that are not UTF-8.
  std::optional<std::string> path_bytes;

  bool operator==(const RecordingInfo&) const = default;
};

// The regular ".wav" files of the recordings folder, newest first; [] while the folder does not exist.
std::expected<std::vector<RecordingInfo>, std::string> list_recordings(recorder::SharedState& state);

inline constexpr std::string_view kFileTooLargeText = "Failed to read file: The file is larger than a WAV file can be (4 GiB)";

// The whole file as a JSON string of its standard Base64 text. Any path to a regular file is
// accepted; other kinds of file fail with "Not a regular file" and are never read, so no read can
// wait forever.
std::expected<base::JsonText, std::string> read_audio_file(const std::string& path);

}  // namespace corvana::library
