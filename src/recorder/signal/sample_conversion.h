#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace corvana::recorder {

// How a device's buffers become recording samples: frames are picked on a fixed grid of
// device_rate / recording_rate device frames per output frame, and channels are averaged into a
// mono recording. No filtering.
struct Conversion {
  std::uint16_t device_channels = 1;
  std::uint16_t recording_channels = 1;
  std::uint32_t device_rate = 16000;
  std::uint32_t recording_rate = 16000;
};

// value × 32767 in single precision, truncated toward zero (NaN gives 0), clamped to 16 bits.
std::int16_t sample_from_float(float value);

std::int16_t mono_sample(std::span<const std::int16_t> frame);
std::int16_t mono_sample(std::span<const float> frame);

inline std::int16_t single_sample(std::int16_t value) { return value; }
inline std::int16_t single_sample(float value) { return sample_from_float(value); }

// Converts one stream's buffers, in the order they arrive, and hands each output sample to a sink.
// The grid runs on across buffers: output frame i is device frame floor(i × device_rate /
// recording_rate) counted from the stream's first frame, in exact integer steps, so that a stream
// of F frames gives ceil(F × recording_rate / device_rate) frames however the device cuts it into
// buffers. A new stream (a reopened device) starts a grid of its own. A partial frame at the end of
// a buffer is ignored. Reads each buffer in place and allocates nothing, so it is safe on the audio
// thread.
class StreamConversion {
 public:
  explicit StreamConversion(const Conversion& conversion) : conversion_(conversion) {}

  const Conversion& conversion() const { return conversion_; }

  template <typename Sample, typename Sink>
  void convert(std::span<const Sample> samples, Sink&& sink);

 private:
  void advance() {
    remainder_ += conversion_.device_rate;
    next_frame_ += remainder_ / conversion_.recording_rate;
    remainder_ %= conversion_.recording_rate;
  }

  Conversion conversion_;
  // The next frame to pick, counted from the start of the next buffer, and how far past it the
  // grid point lies, in 1 / recording_rate of a frame.
  std::uint64_t next_frame_ = 0;
  std::uint32_t remainder_ = 0;
};

template <typename Sample, typename Sink>
void StreamConversion::convert(std::span<const Sample> samples, Sink&& sink) {
  const std::size_t channels = conversion_.device_channels;
  if (channels == 0 || conversion_.device_rate == 0 || conversion_.recording_rate == 0) return;
  const std::size_t frames = samples.size() / channels;
  for (; next_frame_ < frames; advance()) {
    const auto frame = samples.subspan(static_cast<std::size_t>(next_frame_) * channels, channels);
    if (conversion_.recording_channels == 1) {
      sink(mono_sample(frame));
    } else {
      const std::size_t taken = std::min<std::size_t>(channels, conversion_.recording_channels);
      for (std::size_t c = 0; c < taken; ++c) sink(single_sample(frame[c]));
    }
  }
  next_frame_ -= frames;
}

}  // namespace corvana::recorder
