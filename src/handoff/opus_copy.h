#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "handoff/compressed_recording.h"

namespace corvana::handoff {

// The type Google's audio guide lists for Ogg.
inline constexpr std::string_view kOpusMimeType = "audio/ogg";

// How far the copy's length may be from the recording's, in 48 kHz samples: one 20 ms Opus frame,
// the most an encoder that pads its last frame adds.
inline constexpr std::uint64_t kLengthTolerance = 960;

// The 48 kHz samples a complete Ogg Opus stream in the file `fd` decodes to, read from its start:
// one logical stream, every page whole, with its checksum right and in sequence from the first to
// the end-of-stream page, nothing after that, and headers libopusfile takes. Why not otherwise.
// Reads each page's header and checksum but decodes nothing.
std::expected<std::uint64_t, std::string> complete_opus_length(int fd);

// The recording's compressed copy (compressed_copy_path) as a prepared file in `folder`, when it
// can stand in for the WAV at `wav_path`: a regular file that is a complete Ogg Opus stream (above)
// as long as the WAV holds within kLengthTolerance. The file checked is the one made in `folder`,
// so a copy that changes meanwhile cannot slip past the check. Why not otherwise, with nothing
// left in `folder`.
std::expected<CompressedRecording, std::string> offer_compressed_copy(const std::filesystem::path& wav_path,
                                                                      const std::filesystem::path& folder);

}  // namespace corvana::handoff
