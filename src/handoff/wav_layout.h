#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace corvana::handoff {

// Where a PCM WAV file keeps its samples, as its chunks say, beside what the file holds.
struct WavLayout {
  std::uint64_t data_offset = 0;     // the first sample byte
  std::uint64_t declared_bytes = 0;  // the data chunk's size field
  std::uint64_t held_bytes = 0;      // whole frames from data_offset to the file's end
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits_per_sample = 0;
};

// The layout of a 16-bit PCM WAV whose data chunk is its last; nothing for any other file, which
// is read as its header says.
std::optional<WavLayout> pcm16_wav_layout(const std::filesystem::path& path);

}  // namespace corvana::handoff
