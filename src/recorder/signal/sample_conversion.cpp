/*
 * Averages a frame's channels into one 16-bit sample, integer frames in integer arithmetic and
 * float frames in double before sample_from_float scales and clamps the mean.
 */
#include "recorder/signal/sample_conversion.h"

#include <cmath>
#include <limits>

namespace corvana::recorder {

std::int16_t sample_from_float(float value) {
  const float scaled = value * 32767.0f;
  std::int32_t truncated = 0;
  // A float-to-int conversion out of range is undefined in C++; saturate first.
  if (std::isnan(scaled)) {
    truncated = 0;
  } else if (scaled >= 2147483648.0f) {
    truncated = std::numeric_limits<std::int32_t>::max();
  } else if (scaled < -2147483648.0f) {
    truncated = std::numeric_limits<std::int32_t>::min();
  } else {
    truncated = static_cast<std::int32_t>(scaled);
  }
  // 1.5 scales to 49150.5, truncates to 49150 and is clamped to 32767 here.
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(truncated, -32768, 32767));
}

std::int16_t mono_sample(std::span<const std::int16_t> frame) {
  std::int32_t sum = 0;
  for (const std::int16_t value : frame) sum += value;
  // The frame must not be empty. The cast keeps the division signed: −3 over 2 channels gives −1.
  return static_cast<std::int16_t>(sum / static_cast<std::int32_t>(frame.size()));
}

std::int16_t mono_sample(std::span<const float> frame) {
  double sum = 0.0;
  for (const float value : frame) sum += value;
  return sample_from_float(static_cast<float>(sum / static_cast<double>(frame.size())));
}

}  // namespace corvana::recorder
