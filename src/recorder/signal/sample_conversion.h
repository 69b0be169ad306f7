#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace corvana::recorder {

// How one device buffer becomes recording samples: frames are picked on a fixed grid of `ratio`
// device frames per output frame, and channels are averaged into a mono recording. No filtering.
struct Conversion {
  std::uint16_t device_channels = 1;
  std::uint16_t recording_channels = 1;
  double ratio = 1.0;  // device sample rate / recording sample rate
};

double decimation_ratio(std::uint32_t device_rate, std::uint32_t recording_rate);

// value × 32767 in single precision, truncated toward zero (NaN gives 0), clamped to 16 bits.
std::int16_t sample_from_float(float value);

std::int16_t mono_sample(std::span<const std::int16_t> frame);
std::int16_t mono_sample(std::span<const float> frame);

inline std::int16_t single_sample(std::int16_t value) { return value; }
inline std::int16_t single_sample(float value) { return sample_from_float(value); }

// Converts one buffer of interleaved samples and hands each output sample to `sink`. The frame grid
// restarts at every buffer and a partial frame at its end is ignored. Reads the buffer in place and
// allocates nothing, so it is safe on the audio thread.
template <typename Sample, typename Sink>
void convert_buffer(std::span<const Sample> samples, const Conversion& conversion, Sink&& sink) {
  const std::size_t channels = conversion.device_channels;
  if (channels == 0 || !(conversion.ratio > 0.0)) return;
  const std::size_t frames = samples.size() / channels;
  const auto outputs = static_cast<std::size_t>(static_cast<double>(frames) / conversion.ratio);
  for (std::size_t i = 0; i < outputs; ++i) {
    const auto j = static_cast<std::size_t>(static_cast<double>(i) * conversion.ratio);
    if (j >= frames) break;
    const auto frame = samples.subspan(j * channels, channels);
    if (conversion.recording_channels == 1) {
      sink(mono_sample(frame));
    } else {
      const std::size_t taken = std::min<std::size_t>(channels, conversion.recording_channels);
      for (std::size_t c = 0; c < taken; ++c) sink(single_sample(frame[c]));
    }
  }
}

}  // namespace corvana::recorder
