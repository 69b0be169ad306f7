#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "recorder/signal/sample_blocks.h"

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
// Inline, as the audio thread calls it for every sample.
inline std::int16_t sample_from_float(float value) {
  const float scaled = value * 32767.0f;
  // A float-to-int conversion out of range is undefined in C++; saturate first.
  if (std::isnan(scaled)) return 0;
  if (scaled <= -32768.0f) return -32768;
  if (scaled >= 32767.0f) return 32767;
  return static_cast<std::int16_t>(scaled);
}

inline std::int16_t mono_sample(std::span<const std::int16_t> frame) {
  std::int32_t sum = 0;
  for (const std::int16_t value : frame) sum += value;
  return static_cast<std::int16_t>(sum / static_cast<std::int32_t>(frame.size()));
}

inline std::int16_t mono_sample(std::span<const float> frame) {
  // Halving is exact in binary floating point, so a stereo frame's mean needs no division, whose
  // latency set the pace of the whole conversion.
  if (frame.size() == 2) {
    return sample_from_float(static_cast<float>((static_cast<double>(frame[0]) + frame[1]) * 0.5));
  }
  double sum = 0.0;
  for (const float value : frame) sum += value;
  return sample_from_float(static_cast<float>(sum / static_cast<double>(frame.size())));
}

inline std::int16_t single_sample(std::int16_t value) { return value; }
inline std::int16_t single_sample(float value) { return sample_from_float(value); }

// Converts one stream's buffers, in the order they arrive, and hands each output sample to a sink.
// The grid runs on across buffers: output frame i is device frame floor(i × device_rate /
// recording_rate) counted from the stream's first frame, in exact integer steps, so that a stream
// of F frames gives ceil(F × recording_rate / device_rate) frames however the device cuts it into
// buffers. A new stream (a reopened device) starts a grid of its own. A partial frame at the end of
// a buffer is ignored. Reads each buffer in place and allocates nothing, so it is safe on the audio
// thread. A sink that takes blocks of samples gets them a block at a time.
class StreamConversion {
 public:
  explicit StreamConversion(const Conversion& conversion)
      : conversion_(conversion),
        whole_step_(conversion.recording_rate == 0 ? 0 : conversion.device_rate / conversion.recording_rate),
        part_step_(conversion.recording_rate == 0 ? 0 : conversion.device_rate % conversion.recording_rate) {}

  const Conversion& conversion() const { return conversion_; }

  template <typename Sample, typename Sink>
  void convert(std::span<const Sample> samples, Sink&& sink);

 private:
  // The step split once into whole frames and a part, so that the grid moves without a division:
  // one per output frame stood on the audio thread's critical path.
  void advance() {
    next_frame_ += whole_step_;
    remainder_ += part_step_;
    if (remainder_ >= conversion_.recording_rate) {
      remainder_ -= conversion_.recording_rate;
      ++next_frame_;
    }
  }

  Conversion conversion_;
  std::uint32_t whole_step_;
  std::uint32_t part_step_;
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
  const std::size_t taken =
      conversion_.recording_channels == 1 ? 1 : std::min<std::size_t>(channels, conversion_.recording_channels);
  BlockCollector out(sink);
  for (; next_frame_ < frames; advance()) {
    const Sample* frame = samples.data() + static_cast<std::size_t>(next_frame_) * channels;
    if (conversion_.recording_channels == 1) {
      out(mono_sample(std::span<const Sample>(frame, channels)));
    } else {
      for (std::size_t c = 0; c < taken; ++c) out(single_sample(frame[c]));
    }
  }
  out.flush();
  next_frame_ -= frames;
}

}  // namespace corvana::recorder
