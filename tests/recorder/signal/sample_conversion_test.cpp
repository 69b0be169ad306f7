#include "recorder/signal/sample_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "support/case_names.h"

namespace corvana::recorder {
namespace {

template <typename Sample>
std::vector<std::int16_t> convert(const std::vector<Sample>& samples, Conversion conversion) {
  std::vector<std::int16_t> out;
  convert_buffer(std::span<const Sample>(samples), conversion, [&](std::int16_t s) { out.push_back(s); });
  return out;
}

// Mono 16-bit frames whose value is their own index, so the output names the picked frames.
std::vector<std::int16_t> frame_indices(int frames) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(frames));
  std::iota(samples.begin(), samples.end(), std::int16_t{0});
  return samples;
}

struct PickCase {
  const char* description;
  std::uint32_t device_rate;
  int frames;
  std::size_t count;
  std::vector<std::int16_t> first_picks;
  std::int16_t last_pick;
};

class FramePicking : public ::testing::TestWithParam<PickCase> {};

TEST_P(FramePicking, PicksFramesOnTheRatioGrid) {
  const auto& c = GetParam();
  const auto out = convert(frame_indices(c.frames), {.device_channels = 1, .ratio = decimation_ratio(c.device_rate, 16000)});
  ASSERT_EQ(out.size(), c.count);
  if (c.count == 0) return;
  EXPECT_EQ(std::vector(out.begin(), out.begin() + static_cast<long>(c.first_picks.size())), c.first_picks);
  EXPECT_EQ(out.back(), c.last_pick);
}

INSTANTIATE_TEST_SUITE_P(Rates, FramePicking,
                         ::testing::Values(PickCase{"48 kHz", 48000, 480, 160, {0, 3, 6, 9}, 477},
                                           PickCase{"44.1 kHz", 44100, 512, 185, {0, 2, 5, 8, 11}, 507},
                                           PickCase{"16 kHz", 16000, 5, 5, {0, 1, 2, 3, 4}, 4},
                                           PickCase{"8 kHz repeats frames", 8000, 3, 6, {0, 0, 1, 1, 2, 2}, 2},
                                           PickCase{"too few frames", 44100, 2, 0, {}, 0},
                                           PickCase{"empty buffer", 48000, 0, 0, {}, 0}),
                         DescriptionName{});

TEST(DecimationRatio, IsDeviceRateOverRecordingRate) {
  EXPECT_DOUBLE_EQ(decimation_ratio(48000, 16000), 3.0);
  EXPECT_DOUBLE_EQ(decimation_ratio(44100, 16000), 2.75625);
  EXPECT_DOUBLE_EQ(decimation_ratio(8000, 16000), 0.5);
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

INSTANTIATE_TEST_SUITE_P(Pairs, StereoAveraging,
                         ::testing::Values(StereoCase{"mixed signs", 3, -4, 0}, StereoCase{"negative truncates toward zero", -3, 0, -1}, StereoCase{"full scale", 32767, 32767, 32767},
                                           StereoCase{"negative full scale", -32768, -32768, -32768}, StereoCase{"odd sum", 100, 201, 150}),
                         DescriptionName{});

struct FloatCase {
  const char* description;
  float value;
  std::int16_t sample;
};

class FloatScaling : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatScaling, ScalesTruncatesAndSaturates) {
  const auto& c = GetParam();
  EXPECT_EQ(sample_from_float(c.value), c.sample);
  EXPECT_EQ(convert(std::vector<float>{c.value}, {.device_channels = 1}), std::vector<std::int16_t>{c.sample});
}

INSTANTIATE_TEST_SUITE_P(Values, FloatScaling,
                         ::testing::Values(FloatCase{"one", 1.0f, 32767}, FloatCase{"minus one", -1.0f, -32767}, FloatCase{"above one", 1.5f, 32767},
                                           FloatCase{"below minus one", -1.5f, -32768}, FloatCase{"half", 0.5f, 16383}, FloatCase{"minus half", -0.5f, -16383},
                                           FloatCase{"zero", 0.0f, 0}, FloatCase{"NaN", std::nanf(""), 0},
                                           FloatCase{"infinity", std::numeric_limits<float>::infinity(), 32767},
                                           FloatCase{"minus infinity", -std::numeric_limits<float>::infinity(), -32768},
                                           FloatCase{"huge", 1e30f, 32767}, FloatCase{"minus huge", -1e30f, -32768}),
                         DescriptionName{});

TEST(FloatAveraging, AveragesChannelsBeforeScaling) {
  EXPECT_EQ(convert(std::vector<float>{1.0f, 0.0f, -0.25f, -0.25f}, {.device_channels = 2}),
            (std::vector<std::int16_t>{16383, -8191}));
  EXPECT_EQ(convert(std::vector<float>{std::nanf(""), 1.0f}, {.device_channels = 2}), std::vector<std::int16_t>{0});
}

TEST(PartialFrames, TrailingSamplesOfAnIncompleteFrameAreIgnored) {
  EXPECT_EQ(convert(std::vector<std::int16_t>{2, 4, 6, 8, 1000}, {.device_channels = 2}),
            (std::vector<std::int16_t>{3, 7}));
  EXPECT_TRUE(convert(std::vector<std::int16_t>{5}, {.device_channels = 2}).empty());
}

TEST(MultiChannelRecording, TakesTheFirstChannelsUnaveraged) {
  EXPECT_EQ(convert(std::vector<std::int16_t>{1, 2, 3, 4, 5, 6}, {.device_channels = 3, .recording_channels = 2}),
            (std::vector<std::int16_t>{1, 2, 4, 5}));
  EXPECT_EQ(convert(std::vector<float>{0.5f, -2.0f}, {.device_channels = 2, .recording_channels = 2}),
            (std::vector<std::int16_t>{16383, -32768}));
}

TEST(DegenerateConversions, WriteNothing) {
  EXPECT_TRUE(convert(std::vector<std::int16_t>{1, 2}, {.device_channels = 0}).empty());
  EXPECT_TRUE(convert(std::vector<std::int16_t>{1, 2}, {.device_channels = 1, .ratio = 0.0}).empty());
  EXPECT_TRUE(convert(std::vector<std::int16_t>{1, 2}, {.device_channels = 1, .ratio = std::nan("")}).empty());
}

}  // namespace
}  // namespace corvana::recorder
