/*
 * Checks how a recording gets its file name: an instant becomes whole Unix seconds, and a UTC date
 * and time becomes the first unused path in a folder. The path function only looks at the disk, so
 * the tests create each file themselves before asking again.
 */
#include "audio/recording_names.h"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_dir.h"

namespace corvana {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

TEST(UnixSeconds, DropsFractionsAndRefusesInstantsBefore1970) {
  EXPECT_EQ(unix_seconds(system_clock::time_point(seconds(1741338302)) + std::chrono::milliseconds(999)), 1741338302u);
  EXPECT_EQ(unix_seconds(system_clock::time_point(seconds(0))), 0u);
  // One millisecond before the epoch would truncate to second 0, so the sign has to be judged
  // before the fraction is dropped.
  const auto before = unix_seconds(system_clock::time_point(std::chrono::milliseconds(-1)));
  ASSERT_FALSE(before.has_value());
  EXPECT_EQ(before.error(), kClockBeforeEpochText);
}

TEST(UnusedRecordingPath, KeepsEveryEarlierRecordingOfTheSameSecond) {
  TempDir dir;
  const UtcDateTime started{2025, 3, 7, 9, 5, 2};
  const auto first = unused_recording_path(dir.path(), started);
  EXPECT_EQ(first, dir.path() / "corvana_20250307_090502.wav");
  std::ofstream(first) << "first";

  const auto second = unused_recording_path(dir.path(), started);
  EXPECT_EQ(second, dir.path() / "corvana_20250307_090502_2.wav");
  std::ofstream(second) << "second";

  EXPECT_EQ(unused_recording_path(dir.path(), started), dir.path() / "corvana_20250307_090502_3.wav");
  // The numbering belongs to one timestamp: the next second starts again without a suffix.
  EXPECT_EQ(unused_recording_path(dir.path(), UtcDateTime{2025, 3, 7, 9, 5, 3}),
            dir.path() / "corvana_20250307_090503.wav");
}

TEST(UnusedRecordingPath, CountsADanglingLinkAsTaken) {
  TempDir dir;
  const UtcDateTime started{2025, 3, 7, 9, 5, 2};
  // A check that follows links would report this name as free, since the link's target does not
  // exist.
  std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "corvana_20250307_090502.wav");
  EXPECT_EQ(unused_recording_path(dir.path(), started), dir.path() / "corvana_20250307_090502_2.wav");
}

}  // namespace
}  // namespace corvana
