/*
 * Checks which recordings are moved to the trash once they are older than a number of days, and
 * which files go with them. The age is counted from the start time in the file name, tested first
 * on its own, or else from the modification time. The fixture writes small files into a temporary
 * recordings folder, and run() applies the rule with a fixed clock. Files go through the real GIO
 * trash, which is pointed at a private data folder, so the tests look for them there and in the
 * recordings folder.
 */
#include "library/retention.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "library/recording_age.h"
#include "platform/linux/desktop/gio_trash.h"
#include "support/temp_dir.h"

namespace corvana::library {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Every age below is counted from this moment, 15 June 2025 at 12:00 UTC, and not from the real
// clock. Thirty days earlier is 16 May at 12:00, seven days earlier 8 June at 12:00.
constexpr sys_seconds kNow = sys_days(year(2025) / 6 / 15) + hours(12);

TEST(RecordingAge, TheStartComesFromTheNameInUtc) {
  struct Case {
    std::string name;
    std::optional<sys_seconds> started;
  };
  // A number after the time, as in "_2", is allowed and doesn't change the start, but an
  // underscore with no number is refused. The digits must also form a real date and time: 30
  // February and hour 25 give no start time.
  const std::vector<Case> cases = {
      {"corvana_20250307_090500.wav", sys_days(year(2025) / 3 / 7) + hours(9) + minutes(5)},
      {"corvana_20250307_090500_2.wav", sys_days(year(2025) / 3 / 7) + hours(9) + minutes(5)},
      {"corvana_20241231_235959.wav", sys_days(year(2024) / 12 / 31) + hours(23) + minutes(59) + seconds(59)},
      {"corvana_20250230_090500.wav", std::nullopt},
      {"corvana_20250307_250500.wav", std::nullopt},
      {"corvana_20250307_090500_.wav", std::nullopt},
      {"corvana_20250307-090500.wav", std::nullopt},
      {"corvana_2025030_090500.wav", std::nullopt},
      {"meeting.wav", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(start_time_from_name(c.name), c.started) << c.name;
}

// Each test runs in a process of its own, whose GIO reads this private data folder as its home trash.
class Retention : public ::testing::Test {
 protected:
  // GLib keeps the data folder it has once read for the life of the process, so the variable must
  // be set before the first move to the trash. A second test in the same process could still get
  // the first one's folder.
  Retention() { ::setenv("XDG_DATA_HOME", data().c_str(), 1); }

  fs::path data() const { return dir_.path() / "data"; }
  fs::path folder() const { return dir_.path() / "Documents" / "Corvana"; }
  // Data and recordings both lie under dir_ and so on one file system; GIO uses the home trash
  // just for files on its own. The trash starts empty, so a file keeps its name there.
  fs::path trashed(const std::string& name) const { return data() / "Trash" / "files" / name; }

  // Without a time given, the file keeps the real time of its writing, which has nothing to do
  // with kNow. Such cases rely on the start time in the name.
  fs::path write(const std::string& name, std::optional<sys_seconds> modified = std::nullopt) {
    fs::create_directories(folder());
    const fs::path path = folder() / name;
    // The stream is closed here, before the times are set. A later flush would replace the
    // modification time with the current one.
    std::ofstream(path) << "RIFF";
    if (modified) {
      const timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT},
                                 {.tv_sec = modified->time_since_epoch().count(), .tv_nsec = 0}};
      EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    return path;
  }

  // After a failure it returns an empty outcome, so the test goes on to its own checks instead of
  // reading a missing value.
  RetentionOutcome run(unsigned days, bool with_notes, std::vector<std::string> keep = {}) {
    auto outcome = trash_old_recordings(
        state_, trash_,
        {.days = days, .with_notes = with_notes, .keep = std::move(keep), .now = system_clock::time_point(kNow)});
    EXPECT_TRUE(outcome.has_value()) << outcome.error();
    return outcome.value_or(RetentionOutcome{});
  }

  // Declared first because folder(), which the initializer of state_ calls, needs it.
  TempDir dir_;
  recorder::SharedState state_{recorder::make_app_state(folder())};
  platform::GioTrash trash_;
};

TEST_F(Retention, MovesTheAudioOfRecordingsOlderThanTheDaysAndKeepsTheirNotes) {
  struct Case {
    std::string name;
    std::optional<sys_seconds> modified;
    bool moved;
  };
  const sys_seconds recent = kNow - days(3);
  // The first case sets name and modification time against each other: 31 days by the name, 3 by
  // the file, and the name wins. The limit is inclusive, so a file of exactly 30 days goes and one
  // a second younger stays.
  const std::vector<Case> cases = {
      {"corvana_20250515_120000.wav", recent, true},         // 31 days by its name, though touched lately
      {"corvana_20250516_120000.wav", std::nullopt, true},   // exactly 30 days
      {"corvana_20250516_120001.wav", std::nullopt, false},  // a second short of 30 days
      {"corvana_20250601_080000_2.wav", std::nullopt, false},
      {"corvana_20240101_000000_3.wav", std::nullopt, true},
      {"imported call.wav", kNow - days(40), true},  // no start in the name: its modification time
      {"imported later.wav", kNow - days(29), false},
      {"corvana_20200101_000000.flac", std::nullopt, false},  // not a recording
  };
  for (const auto& c : cases) write(c.name, c.modified);
  // These notes belong to a recording that is moved, so they stay only because notes were not
  // asked for.
  std::ofstream(folder() / "corvana_20250515_120000.notes.json") << "{}";

  const auto outcome = run(30, false);
  EXPECT_TRUE(outcome.failed.empty());
  std::size_t expected_moved = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(fs::exists(folder() / c.name), !c.moved) << c.name;
    EXPECT_EQ(fs::exists(trashed(c.name)), c.moved) << c.name;
    expected_moved += c.moved ? 1 : 0;
  }
  // Four of the eight cases are moved. Comparing the count also catches an entry for a file that
  // isn't in the table.
  EXPECT_EQ(outcome.moved.size(), expected_moved);
  EXPECT_TRUE(fs::exists(folder() / "corvana_20250515_120000.notes.json"));
}

TEST_F(Retention, NotesGoWithTheirRecordingWhenAsked) {
  write("corvana_20250101_090000.wav");
  std::ofstream(folder() / "corvana_20250101_090000.notes.json") << "{}";
  write("corvana_20250610_090000.wav");
  std::ofstream(folder() / "corvana_20250610_090000.notes.json") << "{}";

  const auto outcome = run(7, true);
  // The outcome lists the recording alone, by its full path, although its notes are moved too.
  EXPECT_EQ(outcome.moved, std::vector<std::string>{(folder() / "corvana_20250101_090000.wav").string()});
  EXPECT_TRUE(fs::exists(trashed("corvana_20250101_090000.notes.json")));
  EXPECT_TRUE(fs::exists(folder() / "corvana_20250610_090000.notes.json"));
}

TEST_F(Retention, TheCompressedCopyGoesWithItsRecording) {
  write("corvana_20250101_090000.wav");
  std::ofstream(folder() / ".corvana_20250101_090000.ogg") << "OggS";
  write("corvana_20250610_090000.wav");
  std::ofstream(folder() / ".corvana_20250610_090000.ogg") << "OggS";

  // Notes are not asked for here, and the hidden copy still goes: it follows its recording
  // whatever with_notes says. The recording of 10 June is five days old and keeps its copy.
  run(7, false);
  EXPECT_TRUE(fs::exists(trashed(".corvana_20250101_090000.ogg")));
  EXPECT_TRUE(fs::exists(folder() / ".corvana_20250610_090000.ogg"));
}

TEST_F(Retention, AnImportedRecordingsOriginalGoesWithIt) {
  // The hidden file has the recording's name with a dot in front and another extension. Two
  // extensions are tried on old recordings and a third on a recent one, whose original must stay.
  write("corvana_20250101_090000.wav");
  std::ofstream(folder() / ".corvana_20250101_090000.mp3") << "ID3";
  write("corvana_20250102_090000.wav");
  std::ofstream(folder() / ".corvana_20250102_090000.oga") << "OggS";
  write("corvana_20250610_090000.wav");
  std::ofstream(folder() / ".corvana_20250610_090000.flac") << "fLaC";

  run(7, false);
  EXPECT_TRUE(fs::exists(trashed(".corvana_20250101_090000.mp3")));
  EXPECT_TRUE(fs::exists(trashed(".corvana_20250102_090000.oga")));
  EXPECT_TRUE(fs::exists(folder() / ".corvana_20250610_090000.flac"));
}

TEST_F(Retention, NeverTouchesTheRecordingBeingRecordedOrOnesThePageIsUsing) {
  const auto recording = write("corvana_20240101_090000.wav");
  const auto summarizing = write("corvana_20240102_090000.wav");
  const auto old = write("corvana_20240103_090000.wav");
  // A folder with the name of an old recording must be left alone too, since it is not a regular
  // file.
  fs::create_directory(folder() / "corvana_20240104_090000.wav");
  {
    // The lock ends with this block, before run() hands the same state_ to the code under test.
    auto state = state_.lock();
    ASSERT_TRUE(state.has_value());
    (*state)->audio_recorder.recording_flag->store(true);
    (*state)->audio_recorder.current_path->value = recording;
  }
  // All four names are more than 500 days old, so age spares none of them. The recording in
  // progress is known by its full path in the state, the one in use by its bare file name in keep.
  const auto outcome = run(365, true, {summarizing.filename().string()});
  EXPECT_EQ(outcome.moved, std::vector<std::string>{old.string()});
  EXPECT_TRUE(fs::exists(recording));
  EXPECT_TRUE(fs::exists(summarizing));
  EXPECT_TRUE(fs::is_directory(folder() / "corvana_20240104_090000.wav"));
}

TEST_F(Retention, NothingHappensWithoutARecordingsFolderOrWithZeroDays) {
  // write() has not been called yet, so the recordings folder doesn't exist. That counts as
  // success with nothing moved.
  EXPECT_TRUE(run(30, false).moved.empty());
  write("corvana_20200101_090000.wav");
  // Zero days is an error and not a limit that each past recording would exceed. The call is made
  // directly because run() expects success.
  EXPECT_FALSE(trash_old_recordings(state_, trash_,
                                    {.days = 0, .with_notes = false, .keep = {}, .now = system_clock::time_point(kNow)})
                   .has_value());
  EXPECT_TRUE(fs::exists(folder() / "corvana_20200101_090000.wav"));
}

}  // namespace
}  // namespace corvana::library
