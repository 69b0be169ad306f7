#pragma once

#include <cstdint>
#include <span>

namespace corvana::recorder {

// Hears the samples a writer has put on disk, in order, as 16-bit little-endian PCM. Called on
// whatever thread writes, the audio callback's included: it must neither block nor allocate.
class PcmTap {
 public:
  virtual ~PcmTap() = default;
  virtual void take(std::span<const std::uint8_t> pcm) = 0;
};

}  // namespace corvana::recorder
