/*
 * Follows sound levels from 16-bit samples to the message that reports them. Samples are gathered
 * into blocks, each look takes the number of finished blocks with their loudest peak, and such
 * readings become decibels, a held level for a source and a warning of microphone silence. The
 * decibel conversion is checked value by value, while the stateful types get a fresh object per
 * case and a sequence of inputs whose order matters. The last test sends both sources through one
 * report and compares the exact JSON text.
 */
#include "recorder/signal/level_report.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/case_names.h"

namespace corvana::recorder {
namespace {

struct DbfsCase {
  const char* description;
  // Wider than a sample, because the magnitude of -32768 is 32768, one more than std::int16_t can
  // hold.
  std::int32_t magnitude;
  double dbfs;
};

class PeakDbfs : public ::testing::TestWithParam<DbfsCase> {};

TEST_P(PeakDbfs, IsTwentyLogOfThePeakOverFullScale) {
  EXPECT_NEAR(peak_dbfs(GetParam().magnitude), GetParam().dbfs, 0.005);
}

// The reference is 32768, not 32767: 16384 gives 20 · log10(0.5) = -6.0206, and the highest
// positive sample stays just below 0. Zero has no logarithm and must give the floor constant.
INSTANTIATE_TEST_SUITE_P(Magnitudes, PeakDbfs,
                         ::testing::Values(DbfsCase{"zero is the floor", 0, kLevelFloorDbfs},
                                           DbfsCase{"full scale", 32768, 0.0},
                                           DbfsCase{"highest positive sample", 32767, -0.0003},
                                           DbfsCase{"half scale", 16384, -6.0206}, DbfsCase{"one step", 1, -90.309},
                                           DbfsCase{"loudest silent peak", 10, -70.309},
                                           DbfsCase{"quietest sound", 11, -69.481}),
                         DescriptionName{});

// Pins the threshold between two neighbouring whole steps, -70.309 dB for 10 and -69.481 dB for
// 11. The silence cases further down rely on these two peaks.
TEST(PeakDbfs, SilenceLiesBetweenTenAndElevenSteps) {
  EXPECT_LT(peak_dbfs(10), kSilenceDbfs);
  EXPECT_GE(peak_dbfs(11), kSilenceDbfs);
}

struct BlockCase {
  const char* description;
  std::vector<std::int16_t> samples;
  // Blocks finished since the previous take, then the largest magnitude in them: {2, 300} means
  // two blocks with -300 as the loudest sample.
  PeakReading first;
  // What a second take finds after `more` samples follow.
  std::vector<std::int16_t> more;
  PeakReading second;
};

class BlockPeaking : public ::testing::TestWithParam<BlockCase> {};

// Blocks of four samples (80 samples a second), so that each case shows its blocks.
TEST_P(BlockPeaking, TakesTheLoudestFinishedBlock) {
  const auto& c = GetParam();
  BlockPeaks peaks(80);
  for (const auto sample : c.samples) peaks.add(sample);
  EXPECT_EQ(peaks.take(), c.first);
  for (const auto sample : c.more) peaks.add(sample);
  EXPECT_EQ(peaks.take(), c.second);
}

// Samples of an unfinished block stay out of the reading but are not lost. After {0, 0, 0, 0, -90,
// 0} the first take gives {1, 0}; 5 and 6 then complete the second block, and the next take gives
// {1, 90}.
INSTANTIATE_TEST_SUITE_P(
    Samples, BlockPeaking,
    ::testing::Values(BlockCase{"no block finished", {500, 1, 2}, {0, 0}, {}, {0, 0}},
                      BlockCase{"one block", {3, -7, 5, 1}, {1, 7}, {}, {0, 0}},
                      BlockCase{"most negative sample", {0, -32768, 0, 0}, {1, 32768}, {}, {0, 0}},
                      BlockCase{"loudest of two blocks", {1, 2, 3, 4, 9, -300, 0, 0}, {2, 300}, {}, {0, 0}},
                      BlockCase{"a block spans two takes", {0, 0, 0, 0, -90, 0}, {1, 0}, {5, 6}, {1, 90}},
                      BlockCase{"a taken block is not counted again", {40, 0, 0, 0}, {1, 40}, {1, 1, 1, 1}, {1, 1}}),
    DescriptionName{});

struct LevelCase {
  const char* description;
  std::vector<PeakReading> looks;
  std::vector<double> levels;
};

class SourceLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(SourceLevels, HoldsTheLastBlockForAFewEmptyLooksThenFalls) {
  const auto& c = GetParam();
  SourceLevel level;
  std::vector<double> levels;
  for (const auto& look : c.looks) levels.push_back(level.look(look));
  // The loop below indexes both vectors with one counter, so a row whose lists differ in length
  // has to stop here.
  ASSERT_EQ(levels.size(), c.levels.size());
  for (std::size_t i = 0; i < levels.size(); ++i) EXPECT_NEAR(levels[i], c.levels[i], 0.001) << "look " << i;
}

constexpr double kHalf = -6.0206;
constexpr double kQuarter = -12.0412;
constexpr double kFloor = kLevelFloorDbfs;

// An empty look, {0, 0}, repeats the last level for up to four looks in a row, and the fifth gives
// the floor. A finished block of zeros, {1, 0}, is a measurement and gives the floor at once.
INSTANTIATE_TEST_SUITE_P(
    Looks, SourceLevels,
    ::testing::Values(LevelCase{"nothing yet", {{0, 0}, {0, 0}}, {kFloor, kFloor}},
                      LevelCase{"each look's blocks", {{1, 16384}, {2, 8192}, {1, 0}}, {kHalf, kQuarter, kFloor}},
                      LevelCase{"held over four empty looks",
                                {{1, 16384}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 8192}},
                                {kHalf, kHalf, kHalf, kHalf, kHalf, kQuarter}},
                      LevelCase{"falls on the fifth",
                                {{1, 16384}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
                                {kHalf, kHalf, kHalf, kHalf, kHalf, kFloor}}),
    DescriptionName{});

struct SilenceCase {
  const char* description;
  // Looks in order: `count` looks of the same reading.
  struct Run {
    int count;
    PeakReading reading;
  };
  std::vector<Run> runs;
  bool silent;
};

class MicrophoneSilence : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(MicrophoneSilence, WarnsAfterTenSecondsOfBlocksBelowSeventyDecibels) {
  SilenceWatch watch;
  // Overwritten by each look, so only the last answer is judged: 300 silent blocks followed by one
  // sound block must end as false. A case without runs keeps this starting value.
  bool silent = false;
  for (const auto& run : GetParam().runs) {
    for (int i = 0; i < run.count; ++i) silent = watch.look(run.reading);
  }
  EXPECT_EQ(silent, GetParam().silent);
}

constexpr PeakReading kSilentBlock{1, 10};
constexpr PeakReading kZeroBlock{1, 0};
constexpr PeakReading kSoundBlock{1, 11};
constexpr PeakReading kNoBlock{0, 0};

// Blocks are counted, not looks: at 20 blocks a second, 200 make ten seconds, whether they come
// one by one, in pairs or in a single look. A sound block sets the count back to zero, so the 150
// and 199 silent blocks around one do not add up to 349.
INSTANTIATE_TEST_SUITE_P(
    Recordings, MicrophoneSilence,
    ::testing::Values(
        SilenceCase{"nothing measured", {}, false},
        SilenceCase{"a block short of ten seconds", {{199, kSilentBlock}}, false},
        SilenceCase{"ten seconds", {{200, kSilentBlock}}, true},
        SilenceCase{"ten seconds of zeros", {{200, kZeroBlock}}, true},
        SilenceCase{"ten seconds in one look", {{1, {200, 10}}}, true},
        SilenceCase{"looks of two blocks", {{99, {2, 3}}, {1, {2, 0}}}, true},
        SilenceCase{"looks without blocks add nothing", {{199, kSilentBlock}, {50, kNoBlock}}, false},
        SilenceCase{"nor take anything away", {{199, kSilentBlock}, {50, kNoBlock}, {1, kSilentBlock}}, true},
        SilenceCase{
            "sound starts the count again", {{150, kSilentBlock}, {1, kSoundBlock}, {199, kSilentBlock}}, false},
        SilenceCase{
            "until ten seconds have passed again", {{150, kSilentBlock}, {1, kSoundBlock}, {200, kSilentBlock}}, true},
        SilenceCase{"sound coming back clears it", {{300, kSilentBlock}, {1, kSoundBlock}}, false},
        SilenceCase{"loud speech", {{400, {1, 20000}}}, false}),
    DescriptionName{});

TEST(LevelReport, SendsBothSourcesRoundedAndTheMicrophonesSilence) {
  // The three looks share one report because the third needs the second: the computer's empty
  // reading there can only repeat a level measured before.
  LevelReport report;
  // A source without a reading is written as null, which differs from an empty reading. Levels are
  // rounded to one decimal, so -6.0206 becomes -6.0 and, in the next look, 1024 / 32768 = 1/32
  // turns from -30.103 into -30.1.
  EXPECT_EQ(report.look({1, 16384}, std::nullopt).dump(),
            R"({"microphone":-6.0,"computer":null,"microphone_silent":false})");
  EXPECT_EQ(report.look({1, 1024}, PeakReading{1, 32768}).dump(),
            R"({"microphone":-30.1,"computer":0.0,"microphone_silent":false})");
  EXPECT_EQ(report.look({200, 0}, PeakReading{0, 0}).dump(),
            R"({"microphone":-100.0,"computer":0.0,"microphone_silent":true})")
      << "ten seconds of zeros; the computer's level is held";
}

}  // namespace
}  // namespace corvana::recorder
