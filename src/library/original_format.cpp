#include "library/original_format.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "base/posix_io.h"

namespace corvana::library {
namespace {

constexpr std::size_t kHeadBytes = 512;
// An Ogg page's header before its segment table, and the table's length at byte 26.
constexpr std::size_t kOggHeader = 27;

bool starts_with(std::span<const unsigned char> bytes, std::string_view text, std::size_t at = 0) {
  return bytes.size() >= at + text.size() && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

// An MPEG audio frame header: 11 sync bits, a version, a layer, a bit rate and a sample rate.
bool mp3_frame(std::span<const unsigned char> head) {
  if (head.size() < 4 || head[0] != 0xFF || (head[1] & 0xE0) != 0xE0) return false;
  const unsigned version = (head[1] >> 3) & 3;
  const unsigned layer = (head[1] >> 1) & 3;
  const unsigned bit_rate = head[2] >> 4;
  const unsigned sample_rate = (head[2] >> 2) & 3;
  return version != 1 && layer == 1 && bit_rate != 0 && bit_rate != 15 && sample_rate != 3;
}

// An ADTS header: 12 sync bits, layer 0, a sample rate index that exists.
bool adts_frame(std::span<const unsigned char> head) {
  if (head.size() < 7 || head[0] != 0xFF || (head[1] & 0xF6) != 0xF0) return false;
  return ((head[2] >> 2) & 0xF) < 13;
}

// The first packet of the first page names the codec; only the two Gemini's guide means by Ogg.
bool ogg_audio(std::span<const unsigned char> head) {
  if (!starts_with(head, "OggS") || head.size() <= kOggHeader) return false;
  const std::size_t packet = kOggHeader + head[26];
  return starts_with(head, "OpusHead", packet) || starts_with(head, "\x01vorbis", packet);
}

}  // namespace

std::optional<OriginalFormat> original_format(std::span<const unsigned char> head) {
  if (starts_with(head, "fLaC")) return kFlacOriginal;
  if (ogg_audio(head)) return kOggOriginal;
  // AIFF-C may hold compressed audio of many kinds; plain AIFF is PCM.
  if (starts_with(head, "FORM") && starts_with(head, "AIFF", 8)) return kAiffOriginal;
  if (mp3_frame(head)) return kMp3Original;
  if (adts_frame(head)) return kAdtsAacOriginal;
  return std::nullopt;
}

std::optional<OriginalFormat> original_format(int fd) {
  std::array<unsigned char, kHeadBytes> head{};
  off_t offset = 0;
  // ID3v2 tags, each 10 bytes of header, a size in seven bits a byte, and a footer when flagged.
  for (;;) {
    auto got = base::pread_full(fd, head, offset);
    if (!got) return std::nullopt;
    const auto bytes = std::span<const unsigned char>(head).first(*got);
    if (!starts_with(bytes, "ID3") || bytes.size() < 10) {
      const auto format = original_format(bytes);
      // Only MPEG streams carry ID3 tags in front; a FLAC or Ogg behind one is no file of its kind.
      if (offset > 0 && format != kMp3Original && format != kAdtsAacOriginal) return std::nullopt;
      return format;
    }
    std::uint32_t size = 0;
    for (std::size_t i = 6; i < 10; ++i) {
      if (bytes[i] & 0x80) return std::nullopt;
      size = (size << 7) | bytes[i];
    }
    offset += 10 + static_cast<off_t>(size) + ((bytes[5] & 0x10) != 0 ? 10 : 0);
  }
}

}  // namespace corvana::library
