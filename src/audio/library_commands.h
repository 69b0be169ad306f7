#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "audio/app_state.h"
#include "audio/json_text.h"

namespace corvana {

struct RecordingInfo {
  std::string name;
  std::string path;
  std::uint64_t size_bytes = 0;
  std::string modified;  // "YYYY-MM-DD HH:MM" in UTC

  bool operator==(const RecordingInfo&) const = default;
};

// The ".wav" entries of the recordings folder, newest first; [] while the folder does not exist.
std::expected<std::vector<RecordingInfo>, std::string> list_recordings(SharedState& state);

// The whole file as a JSON string of its standard Base64 text. Any path is accepted.
std::expected<JsonText, std::string> read_audio_file(const std::string& path);

}  // namespace corvana
