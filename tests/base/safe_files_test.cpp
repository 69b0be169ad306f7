/*
 * Checks file helpers that must not lose or damage what is already on disk. One replaces a file as
 * a whole, one creates a file under the first free name, and one reads a file that may be absent.
 * The tests compare results and error texts, and also what is left in the folder afterwards.
 */
#include "base/safe_files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "support/file_content.h"
#include "support/temp_dir.h"

namespace corvana::base {
namespace {

namespace fs = std::filesystem;

// Sorted because directory iteration has no specified order.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

TEST(ReplaceFileAtomically, WritesANewFileAndReplacesAnOldOneLeavingNoTemporaryFile) {
  TempDir dir;
  const fs::path target = dir.path() / "a.notes.json";
  ASSERT_TRUE(replace_file_atomically(target, "first"));
  EXPECT_EQ(content_of(target), "first");
  ASSERT_TRUE(replace_file_atomically(target, "second, longer"));
  EXPECT_EQ(content_of(target), "second, longer");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.notes.json"});
}

TEST(ReplaceFileAtomically, FailsWithoutTouchingAnythingWhenTheTargetIsAFolder) {
  TempDir dir;
  const fs::path target = dir.path() / "a.notes.json";
  fs::create_directory(target);
  const auto result = replace_file_atomically(target, "text");
  ASSERT_FALSE(result);
  // The failure comes only at the rename, after the new text was prepared, so the listing below
  // also proves that the temporary file was removed.
  EXPECT_EQ(result.error(), "rename: Is a directory");
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.notes.json"});
}

TEST(WriteNewFile, NumbersTheNameInsteadOfOverwriting) {
  TempDir dir;
  std::ofstream(dir.path() / "Sync.md") << "earlier";
  // A dangling link still occupies its name. Creating a file through it would make elsewhere.txt,
  // outside the name that was asked for.
  fs::create_symlink(dir.path() / "elsewhere.txt", dir.path() / "Sync 2.md");

  // "Sync.md" is a file and "Sync 2.md" a link, so the first free number is 3. The next call finds
  // that one taken as well and moves on to 4.
  const auto third = write_new_file(dir.path(), "Sync", ".md", "new");
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(*third, dir.path() / "Sync 3.md");
  EXPECT_EQ(content_of(dir.path() / "Sync.md"), "earlier");
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere.txt"));  // the link in the way was not followed
  EXPECT_EQ(content_of(*third), "new");

  const auto fourth = write_new_file(dir.path(), "Sync", ".md", "newer");
  ASSERT_TRUE(fourth);
  EXPECT_EQ(*fourth, dir.path() / "Sync 4.md");
}

// The missing folder is reported, not created.
TEST(WriteNewFile, NamesTheFailedCallWhenTheFolderIsMissing) {
  TempDir dir;
  const auto result = write_new_file(dir.path() / "gone", "Sync", ".md", "x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "open: No such file or directory");
}

TEST(ReadFileIfPresent, TellsAMissingFileFromAnUnreadableOne) {
  TempDir dir;
  const auto missing = read_file_if_present(dir.path() / "none");
  ASSERT_TRUE(missing);
  // Absence is a success holding an empty optional, so callers have to check the outer result
  // first and then the inner one.
  EXPECT_EQ(*missing, std::nullopt);
  std::ofstream(dir.path() / "a") << "text";
  const auto present = read_file_if_present(dir.path() / "a");
  ASSERT_TRUE(present);
  EXPECT_EQ(*present, "text");
}

TEST(ReadFileIfPresent, RefusesWhatIsNoRegularFileWithoutWaitingOnIt) {
  TempDir dir;
  // A plain open of a FIFO for reading blocks until a writer appears. None does here, so a
  // blocking open would hang the test.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  for (const fs::path& path : {dir.path(), dir.path() / "fifo"}) {
    const auto read = read_file_if_present(path);
    ASSERT_FALSE(read) << path;
    EXPECT_EQ(read.error(), "open: Not a regular file") << path;
  }
}

}  // namespace
}  // namespace corvana::base
