#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace corvana::handoff {

// What a FLAC stream's STREAMINFO block says about it (RFC 9639, 8.2).
struct FlacStreamInfo {
  std::uint32_t block_size = 0;
  std::uint32_t min_frame_bytes = 0;  // 0: unknown
  std::uint32_t max_frame_bytes = 0;  // 0: unknown
  std::uint32_t sample_rate = 0;
  std::uint32_t channels = 0;
  std::uint32_t bits_per_sample = 0;
  std::uint64_t total_samples = 0;  // per channel
};

// "fLaC" and the STREAMINFO block as the stream's only metadata, its MD5 left unknown (zeros): the
// parts of a stream encoded in pieces carry no checksum of the whole.
inline constexpr std::size_t kFlacStreamHeaderBytes = 42;
std::array<unsigned char, kFlacStreamHeaderBytes> flac_stream_header(const FlacStreamInfo& info);

// Appends to `out` the fixed-blocksize frame `frame` renumbered as frame `number` of the stream,
// both of its checksums made anew. A frame that does not parse, or whose header checksum is
// wrong, is an error and appends nothing; the frame's own CRC-16 is trusted and carried over.
std::expected<void, std::string> append_renumbered_frame(std::span<const unsigned char> frame, std::uint32_t number,
                                                         std::vector<unsigned char>& out);

}  // namespace corvana::handoff
