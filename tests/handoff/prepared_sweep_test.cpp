/*
 * Checks which names count as prepared recordings and what a sweep of a folder removes. One test
 * runs names alone through is_prepared_recording_name; the sweep tests call
 * sweep_prepared_recordings and compare the count it returns with what is left on disk. TMPDIR
 * belongs to the whole process, so a TemporaryFolder has to exist before
 * compressed_recordings_folder is called and stay alive until the last check.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "handoff/compressed_commands.h"
#include "handoff/prepared_sweep.h"
#include "support/temp_dir.h"

namespace corvana::handoff {
namespace {

void write_file(const std::filesystem::path& path, std::string_view text) { std::ofstream(path) << text; }

// The temporary folder the program itself uses, pointed by TMPDIR at a private one for the test.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    const char* old = std::getenv("TMPDIR");
    // Copied into a string before setenv runs, because changing the variable may invalidate the
    // pointer getenv returned.
    if (old != nullptr) old_ = old;
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  // A copy would restore TMPDIR a second time, when the first one ends.
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  // The destructor's body runs before members are destroyed, so TMPDIR stops naming this folder
  // while dir_ is still alive.
  TempDir dir_;
  // Empty when TMPDIR was not set at all; the destructor then unsets it instead of leaving it set
  // to some value.
  std::optional<std::string> old_;
};

TEST(PreparedRecordingName, IsExactlyWhatTheEncoderNamesItsFiles) {
  struct Case {
    std::string name;
    bool prepared;
  };
  // A match needs exactly six letters or digits between the prefix and .flac or .ogg: "abc" is too
  // short, "abcdefg" has seven, and "ab-def" has six characters but one is a hyphen.
  const std::vector<Case> cases = {
      {"corvana-recording-a1B2c3.flac", true},  {"corvana-recording-ZZZZZZ.flac", true},
      {"corvana-recording-a1B2c3.ogg", true},   {"corvana-recording-abc.ogg", false},
      {"corvana-recording-abcdef.opus", false}, {".corvana_20250307_090500.ogg", false},
      {"corvana-recording-abc.flac", false},    {"corvana-recording-abcdefg.flac", false},
      {"corvana-recording-ab-def.flac", false}, {"corvana-recording-abcdef.flac.part", false},
      {"corvana-recording-abcdef.wav", false},  {"xcorvana-recording-abcdef.flac", false},
      {"corvana_20250307_090500.wav", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_prepared_recording_name(c.name), c.prepared) << c.name;
}

TEST(SweepPreparedRecordings, RemovesOnlyThisUsersRegularFilesOfThatNameFromTheTemporaryFolder) {
  TemporaryFolder tmp;
  const auto folder = compressed_recordings_folder();
  ASSERT_EQ(folder, tmp.path());

  write_file(folder / "corvana-recording-a1B2c3.flac", "left by a quit");
  write_file(folder / "corvana-recording-Zz9Zz9.flac", "left by a crash");
  write_file(folder / "corvana-recording-q1W2e3.ogg", "a compressed copy offered before a quit");
  write_file(folder / "corvana-recording-abc.flac", "near miss");
  write_file(folder / "corvana-recording-abcdef.flac.part", "near miss");
  write_file(folder / "notes.txt", "someone else's");
  const auto elsewhere = folder / "kept";
  std::filesystem::create_directory(elsewhere);
  write_file(elsewhere / "target.wav", "not ours to remove");
  write_file(elsewhere / "corvana-recording-inside.flac", "not in the folder");
  // "linked" and "folder" are six letters each, so both names match the pattern and only the kind
  // of entry keeps them from being removed.
  std::filesystem::create_symlink(elsewhere / "target.wav", folder / "corvana-recording-linked.flac");
  std::filesystem::create_directory(folder / "corvana-recording-folder.flac");

  auto swept = sweep_prepared_recordings(folder);
  ASSERT_TRUE(swept.has_value()) << swept.error();
  // Two .flac files and one .ogg; near misses and skipped entries do not add to the count.
  EXPECT_EQ(*swept, 3u);

  EXPECT_FALSE(std::filesystem::exists(folder / "corvana-recording-a1B2c3.flac"));
  EXPECT_FALSE(std::filesystem::exists(folder / "corvana-recording-Zz9Zz9.flac"));
  EXPECT_FALSE(std::filesystem::exists(folder / "corvana-recording-q1W2e3.ogg"));
  for (const char* kept : {"corvana-recording-abc.flac", "corvana-recording-abcdef.flac.part", "notes.txt",
                           "kept/target.wav", "kept/corvana-recording-inside.flac", "corvana-recording-folder.flac"}) {
    EXPECT_TRUE(std::filesystem::exists(folder / kept)) << kept;
  }
  // is_symlink looks at the link itself, where exists would follow it and report on the target.
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "corvana-recording-linked.flac"));
}

TEST(SweepPreparedRecordings, LeavesAnotherUsersFileOfThatName) {
  if (::getuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  TemporaryFolder tmp;
  const auto theirs = tmp.path() / "corvana-recording-theirs.flac";
  write_file(theirs, "another user's summary in progress");
  // "theirs" is six letters, so the name matches and the owner is what must spare the file.
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);

  auto swept = sweep_prepared_recordings(tmp.path());
  ASSERT_TRUE(swept.has_value()) << swept.error();
  EXPECT_EQ(*swept, 0u);
  EXPECT_TRUE(std::filesystem::exists(theirs));
}

// A missing folder gives an error naming the path, so a caller can tell it from a sweep that found
// nothing.
TEST(SweepPreparedRecordings, AMissingFolderIsAnError) {
  TempDir dir;
  auto swept = sweep_prepared_recordings(dir.path() / "gone");
  ASSERT_FALSE(swept.has_value());
  EXPECT_NE(swept.error().find("gone"), std::string::npos);
}

}  // namespace
}  // namespace corvana::handoff
