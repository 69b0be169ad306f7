/*
 * Walks a RIFF/WAVE file chunk by chunk from byte 12 to its data chunk, and tells where the
 * samples start, how many bytes the header declares and how many the file holds. The fmt chunk has
 * to come before data, because the frame size is worked out from it. Reaching the end of the file
 * without a data chunk gives nothing.
 */
#include "handoff/wav_layout.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string_view>

namespace corvana::handoff {
namespace {

std::uint32_t le32(const char* bytes) {
  std::uint32_t value = 0;
  // Goes from the highest byte down; the unsigned cast keeps bytes from 0x80 up from spreading
  // their sign. The bytes 44 AC 00 00 give 44100.
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[i]);
  return value;
}
std::uint16_t le16(const char* bytes) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[0]) | static_cast<std::uint8_t>(bytes[1]) << 8);
}

}  // namespace

std::optional<WavLayout> pcm16_wav_layout(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::error_code error;
  const std::uint64_t size = std::filesystem::file_size(path, error);
  char riff[12];
  if (error || !file.read(riff, sizeof riff) || std::string_view(riff, 4) != "RIFF" ||
      std::string_view(riff + 8, 4) != "WAVE") {
    return std::nullopt;
  }
  WavLayout layout;
  bool have_format = false;
  std::uint64_t at = sizeof riff;
  char chunk[8];
  while (file.seekg(static_cast<std::streamoff>(at)) && file.read(chunk, sizeof chunk)) {
    const std::uint32_t chunk_size = le32(chunk + 4);
    const std::string_view id(chunk, 4);
    if (id == "fmt ") {
      char format[16];
      if (chunk_size < sizeof format || !file.read(format, sizeof format)) return std::nullopt;
      const std::uint16_t tag = le16(format);
      layout.channels = le16(format + 2);
      layout.sample_rate = le32(format + 4);
      layout.bits_per_sample = le16(format + 14);
      // 1 is PCM; 0xFFFE the extensible form our own files never use but other recorders do.
      have_format =
          (tag == 1 || tag == 0xFFFE) && layout.bits_per_sample == 16 && layout.channels > 0 && layout.sample_rate > 0;
    } else if (id == "data") {
      if (!have_format) return std::nullopt;
      layout.data_offset = at + sizeof chunk;
      layout.declared_bytes = chunk_size;
      // Only the last chunk can run on past its size field: a later chunk would be read as samples.
      if (layout.data_offset + chunk_size < size && chunk_size % 2 == 0) {
        std::uint64_t next = layout.data_offset + chunk_size;
        file.seekg(static_cast<std::streamoff>(next));
        if (file.read(chunk, sizeof chunk)) {
          const std::string_view later(chunk, 4);
          const bool named = std::all_of(later.begin(), later.end(), [](char c) { return c >= 0x21 && c < 0x7F; });
          // Samples that run on past the size field could look like an id by chance, so the size
          // that follows must fit in the file too.
          if (named && next + sizeof chunk + le32(chunk + 4) <= size) return std::nullopt;
        }
      }
      const std::uint64_t frame = std::uint64_t{layout.channels} * 2;
      const std::uint64_t held = size > layout.data_offset ? size - layout.data_offset : 0;
      // Rounds down to whole frames: 1003 bytes of stereo, at 4 bytes a frame, count as 1000.
      layout.held_bytes = held / frame * frame;
      return layout;
    }
    // Chunks start at even offsets, so one of 5 bytes is passed by 8 + 5 + 1 = 14.
    at += sizeof chunk + chunk_size + (chunk_size % 2);
  }
  return std::nullopt;
}

}  // namespace corvana::handoff
