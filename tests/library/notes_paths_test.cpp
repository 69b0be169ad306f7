/*
 * Checks that the notes file lies beside its recording and replaces the last extension only,
 * leaving earlier dots in the name.
 */
#include "library/notes_paths.h"

#include <gtest/gtest.h>

namespace corvana::library {
namespace {

namespace fs = std::filesystem;

TEST(NotesPath, ReplacesTheWavExtensionBesideTheRecording) {
  EXPECT_EQ(notes_path_for("/f/corvana_20250307_090502.wav"), fs::path("/f/corvana_20250307_090502.notes.json"));
  EXPECT_EQ(notes_path_for("/f/team.sync.wav"), fs::path("/f/team.sync.notes.json"));
}

}  // namespace
}  // namespace corvana::library
