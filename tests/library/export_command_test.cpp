/*
 * Calls export_notes with a folder, a name and a text, and checks both the answer and the disk.
 * Successful calls return the path written, which the tests then read back or inspect; refused
 * ones return a message quoting the rejected argument. Each test has its own TempDir, so files
 * from one cannot change the name another gets.
 */
#include "library/export_command.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/file_content.h"
#include "support/temp_dir.h"

namespace corvana::library {
namespace {

namespace fs = std::filesystem;

TEST(ExportNotes, WritesANewMarkdownFileAndNeverOverwrites) {
  TempDir dir;
  const std::string folder = dir.path().string();
  const auto first = export_notes(folder, "2025-03-07 09-05 Réunion", "# one\n");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, folder + "/2025-03-07 09-05 Réunion.md");
  const auto second = export_notes(folder, "2025-03-07 09-05 Réunion", "# two\n");
  ASSERT_TRUE(second);
  // A taken name gets " 2" before the extension, and the first file keeps its text.
  EXPECT_EQ(*second, folder + "/2025-03-07 09-05 Réunion 2.md");
  EXPECT_EQ(content_of(*first), "# one\n");
  EXPECT_EQ(content_of(*second), "# two\n");
}

TEST(ExportNotes, WritesAFileOnlyTheUserCanRead) {
  TempDir dir;
  const auto written = export_notes(dir.path().string(), "Sync", "# Sync\n");
  ASSERT_TRUE(written) << written.error();
  // Compared for equality, so a single group or other bit fails the test.
  EXPECT_EQ(std::filesystem::status(*written).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(ExportNotes, RefusesNamesThatWouldLeaveTheFolderOrHideTheFile) {
  TempDir dir;
  const std::string folder = dir.path().string();
  // The explicit length 3 keeps the NUL and the "b" after it; a plain literal would end at "a".
  const std::string names[] = {
      "", ".", "..", "../escape", "a/b", ".hidden", std::string("a\0b", 3), "caf\xe9", std::string(241, 'x')};
  for (const std::string& name : names) {
    EXPECT_EQ(export_notes(folder, name, "x"), std::unexpected("Not a file name for notes: '" + name + "'"));
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(ExportNotes, RefusesAFolderThatIsNotAPlainExistingFolder) {
  TempDir dir;
  std::ofstream(dir.path() / "file") << "x";
  const std::string base = dir.path().string();
  // The spellings with "..", "." and a doubled slash all lead to the existing folder, yet are
  // refused for how they are written.
  for (const std::string& folder : {std::string(), std::string("relative"), base + "/missing", base + "/file",
                                    base + "/../" + dir.path().filename().string(), base + "/.", base + "//"}) {
    EXPECT_EQ(export_notes(folder, "name", "x"), std::unexpected("Not a folder for notes: '" + folder + "'"));
  }
}

}  // namespace
}  // namespace corvana::library
