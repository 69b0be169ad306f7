#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvana::handoff {

// Speech-like enough to compress (read as 16 kHz): a tone that changes pitch every tenth of a second,
// plus a little of every sample's index, so that a dropped, repeated or swapped block shows.
inline std::vector<std::int16_t> speech_like_samples(std::size_t count) {
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double pitch = 200.0 + 50.0 * static_cast<double>((i / 1600) % 7);
    samples[i] = static_cast<std::int16_t>(8000.0 * std::sin(2 * M_PI * pitch * static_cast<double>(i) / 16000.0) +
                                           static_cast<double>(i % 13));
  }
  return samples;
}

}  // namespace corvana::handoff
