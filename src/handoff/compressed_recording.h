#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvana::handoff {

// A recording encoded for the trip to Gemini: a temporary file the caller removes once it has
// been sent (discard_prepared_recording).
struct CompressedRecording {
  std::filesystem::path path;
  std::string mime_type;
  std::uint64_t size_bytes = 0;
  // Set when the recording's header and its file disagreed on its length (see encode_flac).
  std::optional<std::string> notice;
  // A copy kept beside the recording (its compressed copy, an import's original), not an encoding.
  bool copy = false;
};

inline constexpr std::string_view kCompressedMimeType = "audio/flac";

// Called with each whole percent of the recording encoded so far, 0 to 100, each value once.
using EncodeProgress = std::function<void(int percent)>;

// Streams the WAV at `wav_path` into a new FLAC file in `folder`, pieces of it encoded on every core
// at once: neither file is ever whole in memory. On failure nothing is left behind and the text begins
// "Failed to prepare recording: ".
std::expected<CompressedRecording, std::string> compress_recording(const std::filesystem::path& wav_path,
                                                                   const std::filesystem::path& folder,
                                                                   const EncodeProgress& progress);

}  // namespace corvana::handoff
