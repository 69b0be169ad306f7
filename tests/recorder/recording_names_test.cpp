/*
 * Checks how recordings are named after the second they start in, how that start is read back from
 * a name, and how a free name turns into a file. Choosing and creating are two steps:
 * unused_recording_name looks for a name that is not taken, and create_recording_file then creates
 * it or moves on to the next number if the name has been taken meanwhile. The file tests work in a
 * temporary folder and stage such collisions by writing files or links themselves. Times are in
 * UTC with a resolution of one second.
 */
#include "recorder/recording_names.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "support/file_content.h"
#include "support/temp_dir.h"

namespace corvana::recorder {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// With an empty folder the path is the bare file name, which is also the form that the reading
// tests pass in.
std::string name_for(const base::UtcDateTime& started) {
  return RecordingName{.folder = {}, .started = started}.path().string();
}

// Fields are padded with zeros to a fixed width. The last two values are one second apart and
// cross from 2025 into 2026, so every field of the name changes.
TEST(RecordingFileName, PutsTheStartInTheName) {
  EXPECT_EQ(name_for(base::UtcDateTime{2025, 3, 7, 9, 5, 2}), "corvana_20250307_090502.wav");
  EXPECT_EQ(name_for(base::utc_from_unix_seconds(1767225599)), "corvana_20251231_235959.wav");
  EXPECT_EQ(name_for(base::utc_from_unix_seconds(1767225600)), "corvana_20260101_000000.wav");
}

// Read back from every name the recorder gives, numbered or not; any other name says nothing.
TEST(RecordingStartedAt, ReadsTheStartBackFromTheName) {
  // The first and last second of 1 January 1970, the leap day 29 February 2000, an ordinary start
  // (7 March 2025, 09:05:02), and 1 March 2100, which follows directly on 28 February because 2100
  // is no leap year.
  for (const std::uint64_t since_epoch : {0ull, 86399ull, 951782400ull, 1741338302ull, 4107542400ull}) {
    const auto started = base::utc_from_unix_seconds(since_epoch);
    EXPECT_EQ(recording_started_at(name_for(started)), since_epoch) << since_epoch;
    EXPECT_EQ(recording_started_at(RecordingName{.folder = {}, .started = started, .number = 12}.path().native()),
              since_epoch)
        << since_epoch;
  }
  // Each name breaks one rule: the case or presence of the extension, the length of the date, the
  // separator, a number that is missing or not numeric, month 13, 31 April, hour 24, a time before
  // 1970, and a prefix that is absent or not at the very start.
  for (const char* name :
       {"corvana_20250307_090502.WAV", "corvana_20250307_090502", "corvana_2025030_090502.wav",
        "corvana_20250307-090502.wav", "corvana_20250307_090502_.wav", "corvana_20250307_090502_x.wav",
        "corvana_20251301_000000.wav", "corvana_20250431_000000.wav", "corvana_20250307_240000.wav",
        "corvana_19691231_235959.wav", "meeting.wav", "x_corvana_20250307_090502.wav"}) {
    EXPECT_EQ(recording_started_at(name), std::nullopt) << name;
  }
}

TEST(UnixSeconds, DropsFractionsAndRefusesInstantsBefore1970) {
  EXPECT_EQ(unix_seconds(system_clock::time_point(seconds(1741338302)) + std::chrono::milliseconds(999)), 1741338302u);
  EXPECT_EQ(unix_seconds(system_clock::time_point(seconds(0))), 0u);
  // One millisecond before the epoch must be refused before fractions are dropped, since cutting
  // -1 ms towards zero would give a valid-looking 0.
  const auto before = unix_seconds(system_clock::time_point(std::chrono::milliseconds(-1)));
  ASSERT_FALSE(before.has_value());
  EXPECT_EQ(before.error(), kClockBeforeEpochText);
}

TEST(UnusedRecordingName, KeepsEveryEarlierRecordingOfTheSameSecond) {
  TempDir dir;
  const base::UtcDateTime started{2025, 3, 7, 9, 5, 2};
  // Choosing a name creates nothing, so the test writes the file itself; without that the next
  // call would answer the same name again. Numbers begin at 2 and belong to one second, so
  // 09:05:03 starts without one.
  const auto first = unused_recording_name(dir.path(), started).path();
  EXPECT_EQ(first, dir.path() / "corvana_20250307_090502.wav");
  std::ofstream(first) << "first";

  const auto second = unused_recording_name(dir.path(), started).path();
  EXPECT_EQ(second, dir.path() / "corvana_20250307_090502_2.wav");
  std::ofstream(second) << "second";

  EXPECT_EQ(unused_recording_name(dir.path(), started).path(), dir.path() / "corvana_20250307_090502_3.wav");
  EXPECT_EQ(unused_recording_name(dir.path(), base::UtcDateTime{2025, 3, 7, 9, 5, 3}).path(),
            dir.path() / "corvana_20250307_090503.wav");
}

TEST(UnusedRecordingName, CountsADanglingLinkAsTaken) {
  TempDir dir;
  const base::UtcDateTime started{2025, 3, 7, 9, 5, 2};
  // The link's target does not exist, so a check that follows links would call the name free. The
  // name is taken all the same, and the choice has to move on to 2.
  std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "corvana_20250307_090502.wav");
  EXPECT_EQ(unused_recording_name(dir.path(), started).path(), dir.path() / "corvana_20250307_090502_2.wav");
}

TEST(CreateRecordingFile, CreatesTheChosenNameEmptyAndOpenForWriting) {
  TempDir dir;
  const RecordingName name = unused_recording_name(dir.path(), base::UtcDateTime{2025, 3, 7, 9, 5, 2});
  auto created = create_recording_file(name);
  ASSERT_TRUE(created.has_value()) << created.error();
  EXPECT_EQ(created->path, dir.path() / "corvana_20250307_090502.wav");
  EXPECT_EQ(content_of(created->path), "");
  // Writing through the returned descriptor and reading by the returned path shows that both mean
  // the same file.
  ASSERT_EQ(::write(created->file.get(), "RIFF", 4), 4);
  EXPECT_EQ(content_of(created->path), "RIFF");
  // Only the user may read a meeting, whatever the file-creation mask allows.
  EXPECT_EQ(std::filesystem::status(created->path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Another process starting a recording in the same second chooses the same name; whichever
// creates it second must move on instead of emptying the other's file.
TEST(CreateRecordingFile, MovesOnFromANameTakenSinceItWasChosen) {
  TempDir dir;
  const base::UtcDateTime started{2025, 3, 7, 9, 5, 2};
  std::ofstream(dir.path() / "corvana_20250307_090502.wav") << "earlier";
  // The name is chosen while just the unnumbered file exists, which gives number 2. The file and
  // the link made after that take 2 and 3, so creation has to step twice and ends at 4.
  const RecordingName name = unused_recording_name(dir.path(), started);
  ASSERT_EQ(name.path(), dir.path() / "corvana_20250307_090502_2.wav");
  std::ofstream(dir.path() / "corvana_20250307_090502_2.wav") << "other process";
  std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "corvana_20250307_090502_3.wav");

  auto created = create_recording_file(name);
  ASSERT_TRUE(created.has_value()) << created.error();
  EXPECT_EQ(created->path, dir.path() / "corvana_20250307_090502_4.wav");
  EXPECT_EQ(content_of(dir.path() / "corvana_20250307_090502.wav"), "earlier");
  EXPECT_EQ(content_of(dir.path() / "corvana_20250307_090502_2.wav"), "other process");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "nowhere")) << "a link is never written through";
}

TEST(CreateRecordingFile, FailsWithTheSystemText) {
  TempDir dir;
  // A missing folder is not a taken name: the call reports the error instead of trying further
  // numbers, and it does not create the folder.
  auto created =
      create_recording_file(RecordingName{.folder = dir.path() / "missing", .started = {2025, 3, 7, 9, 5, 2}});
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error(), "No such file or directory");
}

}  // namespace
}  // namespace corvana::recorder
