/*
 * Checks how a recording is opened for playback by its name. The name is first judged as plain
 * text, against a table of accepted and refused spellings. The opening tests then use a temporary
 * recordings folder and an app state that points to it, and compare the exact error texts. The
 * last one changes that shared state to show that a recording stays closed until its capture is
 * marked done.
 */
#include "library/recording_playback.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "support/case_names.h"
#include "support/temp_dir.h"

namespace corvana::library {
namespace {

namespace fs = std::filesystem;

// The name is a std::string, not a C string like the description, because two cases carry a NUL
// inside it.
struct NameCase {
  const char* description;
  std::string name;
  bool accepted;
};

class PlayableName : public ::testing::TestWithParam<NameCase> {};

TEST_P(PlayableName, AcceptsOnlyAPlainRecordingName) {
  const auto& c = GetParam();
  const auto problem = playable_name_problem(c.name);
  EXPECT_EQ(!problem.has_value(), c.accepted) << c.name;
  if (problem) {
    EXPECT_EQ(*problem, "Not a recording in the recordings folder: '" + c.name + "'");
  }
}

// The explicit lengths keep what follows the NUL: "a.wav\0.txt" is 10 bytes, though a C call would
// see just "a.wav". Two dots in a row are refused even inside a name, as in "a..wav", while a
// single leading dot is accepted. The extension is compared by case.
INSTANTIATE_TEST_SUITE_P(
    Names, PlayableName,
    ::testing::Values(NameCase{"a recording", "corvana_20250307_090502.wav", true},
                      NameCase{"blanks and accents", "réunion d'équipe.wav", true},
                      NameCase{"a hidden recording as listed", ".hidden.wav", true}, NameCase{"empty", "", false},
                      NameCase{"a folder", "sub/a.wav", false}, NameCase{"absolute", "/etc/passwd.wav", false},
                      NameCase{"a traversal", "../a.wav", false}, NameCase{"two dots inside", "a..wav", false},
                      NameCase{"dot dot", "..", false}, NameCase{"NUL", std::string("a.wav\0.txt", 10), false},
                      NameCase{"NUL before the extension", std::string("a\0.wav", 6), false},
                      NameCase{"another extension", "notes.txt", false},
                      NameCase{"the notes file", "a.notes.json", false},
                      NameCase{"upper-case extension", "a.WAV", false}),
    DescriptionName{});

class OpenPlayableRecording : public ::testing::Test {
 protected:
  fs::path folder() const { return dir_.path() / "Corvana"; }
  void SetUp() override { fs::create_directories(folder()); }
  // The temporary stream closes at the end of the statement, so the content is in the file before
  // a test opens it.
  void write(const fs::path& path, std::string_view content) { std::ofstream(path, std::ios::binary) << content; }

  // Must stay declared before state_, whose initializer takes its path.
  TempDir dir_;
  recorder::SharedState state_{recorder::make_app_state(dir_.path() / "Corvana")};
};

TEST_F(OpenPlayableRecording, OpensARecordingOfTheFolderWithItsSize) {
  // Eight bytes that are no complete WAV header: opening succeeds without a valid one, and the
  // size is the file's own.
  write(folder() / "a.wav", "RIFF1234");
  auto opened = open_playable_recording(state_, "a.wav");
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(opened->size, 8u);
  char first[4];
  ASSERT_EQ(::pread(opened->file.get(), first, 4, 0), 4);
  EXPECT_EQ(std::string_view(first, 4), "RIFF");
}

TEST_F(OpenPlayableRecording, RefusesWhatIsNotARecordingOfTheFolder) {
  // The file outside really exists, so its refusal can't come from a missing file.
  write(dir_.path() / "outside.wav", "secret");
  fs::create_symlink(dir_.path() / "outside.wav", folder() / "link.wav");
  fs::create_directory(folder() / "folder.wav");
  write(folder() / "notes.txt", "x");

  EXPECT_EQ(open_playable_recording(state_, "../outside.wav").error(),
            "Not a recording in the recordings folder: '../outside.wav'");
  EXPECT_EQ(open_playable_recording(state_, "notes.txt").error(),
            "Not a recording in the recordings folder: 'notes.txt'");
  // The link's target is readable, and an open that followed links would succeed. The text is that
  // of ELOOP, which open gives for a final link under O_NOFOLLOW.
  EXPECT_EQ(open_playable_recording(state_, "link.wav").error(),
            "Failed to open file link.wav: Too many levels of symbolic links");
  // Linux opens a folder read-only without an error, so this refusal needs a check of the file
  // type.
  EXPECT_EQ(open_playable_recording(state_, "folder.wav").error(),
            "Failed to open file folder.wav: Not a regular file");
  EXPECT_EQ(open_playable_recording(state_, "missing.wav").error(),
            "Failed to open file missing.wav: No such file or directory");
}

TEST_F(OpenPlayableRecording, RefusesTheRecordingInProgressUntilItsCaptureHasEnded) {
  write(folder() / "now.wav", "RIFF");
  write(folder() / "earlier.wav", "RIFF");
  auto completion = std::make_shared<recorder::CaptureCompletion>();
  {
    // The lock is released at the end of this block, because the calls below are given the same
    // state_ and could not lock it while it is held here.
    auto state = state_.lock();
    ASSERT_TRUE(state.has_value());
    (*state)->audio_recorder.last_capture = completion;
    (*state)->audio_recorder.current_path->value = folder() / "now.wav";
  }
  EXPECT_EQ(open_playable_recording(state_, "now.wav").error(), "The recording is still in progress");
  EXPECT_TRUE(open_playable_recording(state_, "earlier.wav").has_value());

  // The current path still names now.wav, so the end of the capture alone makes it playable.
  completion->mark_done();
  EXPECT_TRUE(open_playable_recording(state_, "now.wav").has_value());
}

}  // namespace
}  // namespace corvana::library
