#include "library/notes_paths.h"

#include <gtest/gtest.h>

#include "support/case_names.h"

namespace corvana::library {
namespace {

namespace fs = std::filesystem;

const fs::path kFolder = "/home/u/Documents/Corvana";

struct PathCase {
  const char* description;
  std::string path;
  bool accepted;
};

class RecordingInFolder : public ::testing::TestWithParam<PathCase> {};

TEST_P(RecordingInFolder, AcceptsOnlyARecordingDirectlyInsideTheFolder) {
  const auto& c = GetParam();
  const auto result = recording_in_folder(kFolder, c.path);
  EXPECT_EQ(result.has_value(), c.accepted) << c.path;
  if (result) {
    EXPECT_EQ(*result, fs::path(c.path));
  } else {
    EXPECT_EQ(result.error(), "Not a recording in the recordings folder: '" + c.path + "'");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RecordingInFolder,
    ::testing::Values(
        PathCase{"a recording", "/home/u/Documents/Corvana/corvana_20250307_090502.wav", true},
        PathCase{"a numbered recording", "/home/u/Documents/Corvana/corvana_20250307_090502_2.wav", true},
        PathCase{"a name with blanks and accents", "/home/u/Documents/Corvana/réunion d'équipe.wav", true},
        PathCase{"a traversal out of the folder", "/home/u/Documents/Corvana/../../.bashrc.wav", false},
        PathCase{"a traversal back into the folder", "/home/u/Documents/Corvana/../Corvana/a.wav", false},
        PathCase{"a dot component", "/home/u/Documents/Corvana/./a.wav", false},
        PathCase{"a doubled separator", "/home/u/Documents/Corvana//a.wav", false},
        PathCase{"a subfolder", "/home/u/Documents/Corvana/sub/a.wav", false},
        PathCase{"another folder", "/home/u/Documents/a.wav", false},
        PathCase{"a folder sharing the prefix", "/home/u/Documents/Corvana2/a.wav", false},
        PathCase{"a relative path", "Documents/Corvana/a.wav", false},
        PathCase{"a bare name", "a.wav", false},
        PathCase{"the notes file", "/home/u/Documents/Corvana/a.notes.json", false},
        PathCase{"another extension", "/home/u/Documents/Corvana/a.WAV", false},
        PathCase{"a hidden name only", "/home/u/Documents/Corvana/.wav", false},
        PathCase{"the folder itself", "/home/u/Documents/Corvana", false},
        PathCase{"a trailing separator", "/home/u/Documents/Corvana/a.wav/", false},
        PathCase{"an empty path", "", false},
        PathCase{"a NUL before the extension", std::string("/home/u/Documents/Corvana/a\0.wav", 32), false}),
    DescriptionName{});

TEST(NotesPath, ReplacesTheWavExtensionBesideTheRecording) {
  EXPECT_EQ(notes_path_for("/f/corvana_20250307_090502.wav"), fs::path("/f/corvana_20250307_090502.notes.json"));
  EXPECT_EQ(notes_path_for("/f/team.sync.wav"), fs::path("/f/team.sync.notes.json"));
}

}  // namespace
}  // namespace corvana::library
