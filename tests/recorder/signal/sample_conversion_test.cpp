/*
 * Checks how device audio, 16-bit or float, with any of several rates and channel counts, becomes
 * 16-bit samples at the recording rate. The conversion picks frames on a fixed ratio grid,
 * averages or selects channels, and scales and saturates floats. Most tests convert one buffer
 * with a fresh stream and compare exact samples. The stream tests instead push many buffers
 * through one StreamConversion, whose position on the grid has to carry over from call to call,
 * and compare the result with a conversion in one piece.
 */
#include "recorder/signal/sample_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "support/case_names.h"

namespace corvana::recorder {
namespace {

// The first buffer of a stream.
template <typename Sample>
std::vector<std::int16_t> convert(const std::vector<Sample>& samples, Conversion conversion) {
  std::vector<std::int16_t> out;
  // A new StreamConversion each time puts the grid at the buffer's first frame, so calls of this
  // helper do not influence one another. The lambda receives the output one sample at a time.
  StreamConversion(conversion).convert(std::span<const Sample>(samples), [&](std::int16_t s) { out.push_back(s); });
  return out;
}

Conversion mono_from(std::uint32_t device_rate) { return {.device_channels = 1, .device_rate = device_rate}; }

// Mono 16-bit frames whose value is their own index, so the output names the picked frames.
std::vector<std::int16_t> frame_indices(int frames) {
  // Values stay distinct only up to 32768 frames, the number of non-negative std::int16_t values;
  // the largest case uses 512.
  std::vector<std::int16_t> samples(static_cast<std::size_t>(frames));
  std::iota(samples.begin(), samples.end(), std::int16_t{0});
  return samples;
}

struct PickCase {
  const char* description;
  std::uint32_t device_rate;
  int frames;
  // Output length, the frame count times 16000 / device_rate, rounded up: 512 frames at 44.1 kHz
  // make 185.76, hence 186 samples.
  std::size_t count;
  std::vector<std::int16_t> first_picks;
  std::int16_t last_pick;
};

class FramePicking : public ::testing::TestWithParam<PickCase> {};

TEST_P(FramePicking, PicksFramesOnTheRatioGrid) {
  const auto& c = GetParam();
  const auto out = convert(frame_indices(c.frames), mono_from(c.device_rate));
  ASSERT_EQ(out.size(), c.count);
  // An empty output has no last element, and calling back() on it would be undefined.
  if (c.count == 0) return;
  EXPECT_EQ(std::vector(out.begin(), out.begin() + static_cast<long>(c.first_picks.size())), c.first_picks);
  EXPECT_EQ(out.back(), c.last_pick);
}

// Output k takes the frame at k × device_rate / 16000, rounded down. At 44.1 kHz the positions 0,
// 2.76, 5.51, 8.27 and 11.03 pick frames 0, 2, 5, 8 and 11; at 8 kHz the step is 0.5, so each
// frame is picked twice.
INSTANTIATE_TEST_SUITE_P(Rates, FramePicking,
                         ::testing::Values(PickCase{"48 kHz", 48000, 480, 160, {0, 3, 6, 9}, 477},
                                           // 185 × 2.75625 = 509.9: frame 509 is the grid's too.
                                           PickCase{"44.1 kHz", 44100, 512, 186, {0, 2, 5, 8, 11}, 509},
                                           PickCase{"16 kHz", 16000, 5, 5, {0, 1, 2, 3, 4}, 4},
                                           PickCase{"8 kHz repeats frames", 8000, 3, 6, {0, 0, 1, 1, 2, 2}, 2},
                                           PickCase{"fewer frames than the ratio", 44100, 2, 1, {0}, 0},
                                           PickCase{"empty buffer", 48000, 0, 0, {}, 0}),
                         DescriptionName{});

// A stream cut into buffers of every size gives, buffer after buffer, what it gives in one piece:
// the frames on one grid from the stream's first frame, exactly as many as its length at 16 kHz,
// a sine's phase running on across every boundary.
struct BoundaryCase {
  std::uint32_t device_rate;
  std::size_t buffer_frames;  // 0: one second
  bool float_samples;
  std::uint16_t channels;
};

// Test names must be unique within a suite, so all four fields go in, for example
// 44100Hz_441frames_i16_stereo. Only letters, digits and underscores are used, as GoogleTest
// requires.
std::string boundary_name(const ::testing::TestParamInfo<BoundaryCase>& info) {
  const auto& c = info.param;
  return std::to_string(c.device_rate) + "Hz_" +
         (c.buffer_frames == 0 ? std::string("1s") : std::to_string(c.buffer_frames) + "frames") + "_" +
         (c.float_samples ? "f32" : "i16") + "_" + (c.channels == 1 ? "mono" : "stereo");
}

class BufferBoundaries : public ::testing::TestWithParam<BoundaryCase> {
 protected:
  static constexpr double kTone = 440.0;
  static constexpr double kAmplitude = 0.5;

  // 2.3 s of a sine, the same on every channel, in the stream's sample type.
  template <typename Sample>
  static std::vector<Sample> sine(std::uint32_t rate, std::uint16_t channels, std::size_t frames) {
    std::vector<Sample> samples(frames * channels);
    for (std::size_t f = 0; f < frames; ++f) {
      const double value = kAmplitude * std::sin(2.0 * M_PI * kTone * static_cast<double>(f) / rate);
      for (std::size_t c = 0; c < channels; ++c) {
        if constexpr (std::is_same_v<Sample, float>) {
          samples[f * channels + c] = static_cast<float>(value);
        } else {
          samples[f * channels + c] = static_cast<std::int16_t>(std::lround(value * 32767.0));
        }
      }
    }
    return samples;
  }

  template <typename Sample>
  void check() {
    const auto& c = GetParam();
    // The 7 extra frames leave a length that does not divide evenly at most rates: 110407 frames
    // at 48 kHz are 36802.33 samples, which tests the rounding at the end.
    const std::size_t frames = c.device_rate * 23 / 10 + 7;
    const auto samples = sine<Sample>(c.device_rate, c.channels, frames);
    const Conversion conversion{.device_channels = c.channels, .device_rate = c.device_rate};
    // Counted in samples but always a whole number of frames, since a buffer that ended inside a
    // frame would lose its trailing samples.
    const std::size_t piece = (c.buffer_frames == 0 ? c.device_rate : c.buffer_frames) * c.channels;

    StreamConversion stream(conversion);
    std::vector<std::int16_t> out;
    const std::span<const Sample> all(samples);
    for (std::size_t done = 0; done < all.size(); done += piece) {
      // The last buffer is usually shorter: one-second buffers at 48 kHz hold 48000, 48000 and
      // 14407 frames.
      stream.convert(all.subspan(done, std::min(piece, all.size() - done)), [&](std::int16_t s) { out.push_back(s); });
    }

    // Integer division rounded up, because sample k exists as long as its grid position lies
    // before the end of the stream, and sample 0 is there from the first frame.
    const auto exact =
        static_cast<std::size_t>((static_cast<std::uint64_t>(frames) * 16000 + c.device_rate - 1) / c.device_rate);
    ASSERT_EQ(out.size(), exact);
    EXPECT_EQ(out, convert(samples, conversion)) << "the buffers' boundaries moved the grid";
    // Sample k lies at k / 16000 s, within one device frame: a boundary that restarted the grid or
    // lost frames would shift the phase of everything after it.
    const double frame_of_phase = 2.0 * M_PI * kTone / c.device_rate;
    // A sine changes fastest at its zero crossing, by amplitude times phase step, so one frame of
    // delay costs at most about 944 at 48 kHz and 5662 at 8 kHz. The 2 added covers rounding and
    // truncation.
    const double tolerance = kAmplitude * 32767.0 * frame_of_phase + 2.0;
    for (std::size_t k = 0; k < out.size(); ++k) {
      const double expected = kAmplitude * 32767.0 * std::sin(2.0 * M_PI * kTone * static_cast<double>(k) / 16000.0);
      // Stops at the first bad sample; a shifted phase would otherwise report thousands of
      // failures.
      ASSERT_NEAR(out[k], expected, tolerance) << "sample " << k;
    }
  }
};

TEST_P(BufferBoundaries, KeepTheGridTheCountAndThePhase) {
  // The sample type is a template argument, so the run-time flag has to choose between two
  // instantiations.
  if (GetParam().float_samples) {
    check<float>();
  } else {
    check<std::int16_t>();
  }
}

// Every rate a device may have, buffers from one frame to one second, both sample types and widths.
std::vector<BoundaryCase> boundary_cases() {
  std::vector<BoundaryCase> cases;
  // The full product is 7 rates × 6 buffer sizes × 2 sample types × 2 widths = 168 streams. Sizes
  // such as 7 and 1021 make the boundaries fall at changing places on the grid.
  for (const std::uint32_t rate : {48000u, 44100u, 32000u, 22050u, 16000u, 11025u, 8000u}) {
    for (const std::size_t frames : {1, 7, 441, 480, 1021, 0}) {
      for (const bool float_samples : {false, true}) {
        for (const std::uint16_t channels : {std::uint16_t{1}, std::uint16_t{2}}) {
          cases.push_back({rate, frames, float_samples, channels});
        }
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Streams, BufferBoundaries, ::testing::ValuesIn(boundary_cases()), boundary_name);

// The 10 ms buffers PulseAudio hands over at 44.1 kHz, for ten minutes: not a sample lost.
TEST(LongStreams, TenMinutesAt44100HzHoldTenMinutesAt16000Hz) {
  // Each buffer of 441 frames is worth exactly 160 samples, and 60000 of them make 9,600,000. A
  // single stream takes them all, so even a tiny error per buffer could add up to a wrong count.
  // The samples are only counted, not stored.
  StreamConversion stream(mono_from(44100));
  const std::vector<std::int16_t> buffer(441, 1);
  std::uint64_t count = 0;
  for (int i = 0; i < 60000; ++i) stream.convert(std::span<const std::int16_t>(buffer), [&](std::int16_t) { ++count; });
  EXPECT_EQ(count, 600u * 16000u);
}

struct StereoCase {
  const char* description;
  std::int16_t left;
  std::int16_t right;
  std::int16_t mono;
};

class StereoAveraging : public ::testing::TestWithParam<StereoCase> {};

TEST_P(StereoAveraging, AveragesWithTruncationTowardZero) {
  const auto& c = GetParam();
  EXPECT_EQ(convert(std::vector<std::int16_t>{c.left, c.right}, {.device_channels = 2}),
            std::vector<std::int16_t>{c.mono});
}

// Division truncates toward zero where an arithmetic shift would round down: 3 - 4 = -1 gives 0,
// not -1, and -3 gives -1, not -2. The full-scale sums, 65534 and -65536, do not fit in 16 bits
// and need a wider type.
INSTANTIATE_TEST_SUITE_P(Pairs, StereoAveraging,
                         ::testing::Values(StereoCase{"mixed signs", 3, -4, 0},
                                           StereoCase{"negative truncates toward zero", -3, 0, -1},
                                           StereoCase{"full scale", 32767, 32767, 32767},
                                           StereoCase{"negative full scale", -32768, -32768, -32768},
                                           StereoCase{"odd sum", 100, 201, 150}),
                         DescriptionName{});

struct FloatCase {
  const char* description;
  float value;
  std::int16_t sample;
};

class FloatScaling : public ::testing::TestWithParam<FloatCase> {};

// Checks the scaling function alone and then through a whole conversion, so that both follow the
// same rule.
TEST_P(FloatScaling, ScalesTruncatesAndSaturates) {
  const auto& c = GetParam();
  EXPECT_EQ(sample_from_float(c.value), c.sample);
  EXPECT_EQ(convert(std::vector<float>{c.value}, {.device_channels = 1}), std::vector<std::int16_t>{c.sample});
}

// The factor is 32767 on both sides, so -1.0 gives -32767 and only values beyond it reach -32768.
// Halves are cut, 16383.5 to 16383. Converting NaN or an out-of-range float to an integer is
// undefined in C++, so these need results of their own: zero and the nearest limit.
INSTANTIATE_TEST_SUITE_P(Values, FloatScaling,
                         ::testing::Values(FloatCase{"one", 1.0f, 32767}, FloatCase{"minus one", -1.0f, -32767},
                                           FloatCase{"above one", 1.5f, 32767},
                                           FloatCase{"below minus one", -1.5f, -32768}, FloatCase{"half", 0.5f, 16383},
                                           FloatCase{"minus half", -0.5f, -16383}, FloatCase{"zero", 0.0f, 0},
                                           FloatCase{"NaN", std::nanf(""), 0},
                                           FloatCase{"infinity", std::numeric_limits<float>::infinity(), 32767},
                                           FloatCase{"minus infinity", -std::numeric_limits<float>::infinity(), -32768},
                                           FloatCase{"huge", 1e30f, 32767}, FloatCase{"minus huge", -1e30f, -32768}),
                         DescriptionName{});

TEST(FloatAveraging, AveragesChannelsBeforeScaling) {
  EXPECT_EQ(convert(std::vector<float>{1.0f, 0.0f, -0.25f, -0.25f}, {.device_channels = 2}),
            (std::vector<std::int16_t>{16383, -8191}));
  // Shows the order of the steps: the NaN spoils the mean and the frame becomes 0, whereas scaling
  // each channel first would give (0 + 32767) / 2 = 16383.
  EXPECT_EQ(convert(std::vector<float>{std::nanf(""), 1.0f}, {.device_channels = 2}), std::vector<std::int16_t>{0});
}

// The stereo mean is taken without a division: for every pair it must be the sum in double
// precision divided by two, converted by the float rule, across the whole range and past it.
TEST(FloatAveraging, StereoMeanIsTheSumHalved) {
  // A fixed seed repeats the same pairs on every run, so a failure can be reproduced. The range
  // goes past ±1 to reach saturation as well.
  std::mt19937 random(11);
  std::uniform_real_distribution<float> value(-1.2f, 1.2f);
  std::vector<float> samples;
  std::vector<std::int16_t> expected;
  for (int i = 0; i < 20000; ++i) {
    // The first four pairs have a chosen left value, full scale of either sign, a tiny number and
    // negative zero; the right one is still random.
    const float left = i < 4 ? std::array{1.0f, -1.0f, 1e-30f, -0.0f}[static_cast<std::size_t>(i)] : value(random);
    const float right = value(random);
    samples.insert(samples.end(), {left, right});
    // The leading 0.0 makes both additions run in double; left + right alone would be rounded to
    // float before the halving.
    expected.push_back(sample_from_float(static_cast<float>((0.0 + left + right) / 2.0)));
  }
  EXPECT_EQ(convert(samples, {.device_channels = 2}), expected);
}

// Five samples in two channels are two frames, (2, 4) and (6, 8), and the 1000 left over must
// neither form a frame nor enter a mean. A lone sample yields nothing.
TEST(PartialFrames, TrailingSamplesOfAnIncompleteFrameAreIgnored) {
  EXPECT_EQ(convert(std::vector<std::int16_t>{2, 4, 6, 8, 1000}, {.device_channels = 2}),
            (std::vector<std::int16_t>{3, 7}));
  EXPECT_TRUE(convert(std::vector<std::int16_t>{5}, {.device_channels = 2}).empty());
}

// With more than one recording channel the output stays interleaved: frames (1, 2, 3) and (4, 5,
// 6) keep their first two channels and drop the third. Floats are scaled and saturated per
// channel, so -2.0 does not affect its neighbour.
TEST(MultiChannelRecording, TakesTheFirstChannelsUnaveraged) {
  EXPECT_EQ(convert(std::vector<std::int16_t>{1, 2, 3, 4, 5, 6}, {.device_channels = 3, .recording_channels = 2}),
            (std::vector<std::int16_t>{1, 2, 4, 5}));
  EXPECT_EQ(convert(std::vector<float>{0.5f, -2.0f}, {.device_channels = 2, .recording_channels = 2}),
            (std::vector<std::int16_t>{16383, -32768}));
}

// Without channels there are no frames, and with either rate at zero there is no usable ratio. The
// result has to be empty output, not a division by zero or an endless loop.
TEST(DegenerateConversions, WriteNothing) {
  EXPECT_TRUE(convert(std::vector<std::int16_t>{1, 2}, {.device_channels = 0}).empty());
  EXPECT_TRUE(convert(std::vector<std::int16_t>{1, 2}, mono_from(0)).empty());
  EXPECT_TRUE(convert(std::vector<std::int16_t>{1, 2}, {.device_channels = 1, .recording_rate = 0}).empty());
}

}  // namespace
}  // namespace corvana::recorder
