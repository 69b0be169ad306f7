#include "library/library_commands.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "base/base64.h"
#include "support/temp_dir.h"

namespace corvana::library {
namespace {

namespace fs = std::filesystem;

void set_modified(const fs::path& path, std::int64_t unix_seconds) {
  const timespec times[2] = {{static_cast<time_t>(unix_seconds), 0}, {static_cast<time_t>(unix_seconds), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void write_file(const fs::path& path, std::string_view content, std::int64_t modified) {
  std::ofstream(path, std::ios::binary) << content;
  set_modified(path, modified);
}

class ListRecordings : public testing::Test {
 protected:
  fs::path folder() const { return dir_.path() / "Documents" / "Corvana"; }
  std::expected<std::vector<RecordingInfo>, std::string> list() { return list_recordings(state_); }

  TempDir dir_;
  recorder::SharedState state_{recorder::make_app_state(dir_.path() / "Documents" / "Corvana")};
};

TEST_F(ListRecordings, AnswersAnEmptyListWhileTheFolderDoesNotExist) {
  EXPECT_EQ(list(), std::vector<RecordingInfo>{});
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(ListRecordings, ListsOnlyNamesWithTheExactWavExtension) {
  fs::create_directories(folder());
  for (const char* name : {"notes.txt", "a.WAV", "b.Wav", ".wav", "wav", "c.wav.txt", "d."}) {
    write_file(folder() / name, "x", 1741338302);
  }
  EXPECT_EQ(list(), std::vector<RecordingInfo>{});

  write_file(folder() / ".hidden.wav", "12345", 1741338302);
  const auto listed = list();
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().name, ".hidden.wav");
}

TEST_F(ListRecordings, DescribesEachEntry) {
  fs::create_directories(folder());
  write_file(folder() / "corvana_20250307_090502.wav", std::string(1536, 'x'), 1741338302);
  EXPECT_EQ(list(), (std::vector<RecordingInfo>{{
                        .name = "corvana_20250307_090502.wav",
                        .path = (folder() / "corvana_20250307_090502.wav").string(),
                        .size_bytes = 1536,
                        .modified = "2025-03-07 09:05",
                        .path_bytes = std::nullopt,
                    }}));
}

// Only a regular file is a recording the page can read: a folder, a FIFO and links of every kind
// named like one are left out, whatever they point at.
TEST_F(ListRecordings, ListsRegularFilesOnly) {
  fs::create_directories(folder());
  write_file(dir_.path() / "target.bin", std::string(5000, 'x'), 1741338302);
  fs::create_directory(folder() / "folder.wav");
  ASSERT_EQ(::mkfifo((folder() / "fifo.wav").c_str(), 0600), 0);
  fs::create_symlink(dir_.path() / "target.bin", folder() / "link.wav");
  fs::create_symlink(dir_.path() / "missing", folder() / "dangling.wav");
  fs::create_symlink(folder() / "loop.wav", folder() / "loop.wav");
  write_file(folder() / "real.wav", "12345", 1741338302);
  const auto listed = list();
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().name, "real.wav");
  EXPECT_EQ(listed->front().size_bytes, 5u);
}

TEST_F(ListRecordings, SortsNewestFirstByTheMinuteText) {
  fs::create_directories(folder());
  write_file(folder() / "a.wav", "", 1741340400);      // 2025-03-07 09:40
  write_file(folder() / "b.wav", "", 1741342500);      // 2025-03-07 10:15
  write_file(folder() / "old.wav", "", 1735689570);    // 2024-12-31 23:59:30
  write_file(folder() / "new.wav", "", 1735689659);    // 2025-01-01 00:00:59
  const auto listed = list();
  ASSERT_TRUE(listed.has_value());
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& info : *listed) got.emplace_back(info.name, info.modified);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"b.wav", "2025-03-07 10:15"},
                                                                    {"a.wav", "2025-03-07 09:40"},
                                                                    {"new.wav", "2025-01-01 00:00"},
                                                                    {"old.wav", "2024-12-31 23:59"}}));
}

TEST_F(ListRecordings, KeepsTheListingOrderWithinOneMinute) {
  fs::create_directories(folder());
  for (int i = 0; i < 12; ++i) write_file(folder() / ("r" + std::to_string(i) + ".wav"), "", 1741338300 + i);
  std::vector<std::string> listing_order;
  for (const auto& entry : fs::directory_iterator(folder())) listing_order.push_back(entry.path().filename());
  const auto listed = list();
  ASSERT_TRUE(listed.has_value());
  std::vector<std::string> names;
  for (const auto& info : *listed) names.push_back(info.name);
  EXPECT_EQ(names, listing_order);
}

TEST_F(ListRecordings, SkipsEntriesModifiedBefore1970) {
  fs::create_directories(folder());
  write_file(folder() / "ancient.wav", "", -86400);
  write_file(folder() / "epoch.wav", "", 0);
  const auto listed = list();
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().name, "epoch.wav");
  EXPECT_EQ(listed->front().modified, "1970-01-01 00:00");
}

TEST_F(ListRecordings, ReportsAFolderThatCannotBeListed) {
  fs::create_directories(folder().parent_path());
  write_file(folder(), "not a folder", 1741338302);
  EXPECT_EQ(list(), std::unexpected(std::string("Failed to read directory: Not a directory")));
}

TEST_F(ListRecordings, AnswersThePoisonedLockText) {
  try {
    auto guard = state_.lock();
    throw std::runtime_error("body failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(list(), std::unexpected(std::string(base::kPoisonedLockText)));
}

TEST(ReadAudioFile, EncodesTheWholeFile) {
  TempDir dir;
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}};
  for (const auto& [content, expected] : cases) {
    const auto path = dir.path() / "f.wav";
    write_file(path, content, 0);
    EXPECT_EQ(read_audio_file(path.string()), base::JsonText{'"' + expected + '"'});
  }
  write_file(dir.path() / "header.wav", std::string(44, '\0'), 0);
  EXPECT_EQ(read_audio_file((dir.path() / "header.wav").string())->text.size(), 62u);
}

// The file is read and encoded in pieces: lengths around a piece's edge give the text of the whole.
TEST(ReadAudioFile, EncodesFilesLongerThanOnePieceAsAWhole) {
  TempDir dir;
  constexpr std::size_t kPiece = 3 * 256 * 1024;
  for (const std::size_t length : {kPiece - 1, kPiece, kPiece + 1, 2 * kPiece + 2}) {
    std::string content(length, '\0');
    for (std::size_t i = 0; i < length; ++i) content[i] = static_cast<char>(i * 7919 >> 3);
    const auto path = dir.path() / "long.wav";
    write_file(path, content, 0);
    const std::string expected =
        base::base64_encode(std::span(reinterpret_cast<const unsigned char*>(content.data()), content.size()));
    EXPECT_EQ(read_audio_file(path.string()), base::JsonText{'"' + expected + '"'}) << "length " << length;
  }
}

TEST(ReadAudioFile, ReportsFilesThatCannotBeRead) {
  TempDir dir;
  const std::string missing = (dir.path() / "missing.wav").string();
  EXPECT_EQ(read_audio_file(missing),
            std::unexpected("Failed to open file " + missing + ": No such file or directory"));
}

// What is not a regular file is refused before anything is read: a FIFO with no writer would keep
// the read waiting forever, and a device such as /dev/zero never ends.
TEST(ReadAudioFile, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  const auto fifo = dir.path() / "fifo.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir.path() / "zero.wav");
  for (const std::string& path : {fifo.string(), dir.path().string(), std::string("/dev/zero"),
                                 (dir.path() / "zero.wav").string()}) {
    EXPECT_EQ(read_audio_file(path), std::unexpected("Failed to open file " + path + ": Not a regular file"));
  }
  write_file(dir.path() / "real.wav", "abc", 0);
  fs::create_symlink(dir.path() / "real.wav", dir.path() / "link.wav");
  EXPECT_EQ(read_audio_file((dir.path() / "link.wav").string()), base::JsonText{"\"YWJj\""}) << "a link to a regular file is read";
}

// A sparse file takes no room, so the size limit is checked without reading or filling a disk.
TEST(ReadAudioFile, RefusesAFileLargerThanAWavCanBe) {
  TempDir dir;
  const auto path = dir.path() / "huge.wav";
  write_file(path, "", 0);
  fs::resize_file(path, 8 + 0xFFFFFFFFull + 1);
  EXPECT_EQ(read_audio_file(path.string()), std::unexpected(std::string(kFileTooLargeText)));
}

// A path with a NUL must not be cut there, or the file named by the part before it would be read.
TEST(ReadAudioFile, RefusesAPathHoldingANul) {
  TempDir dir;
  write_file(dir.path() / "f.wav", "abc", 0);
  using namespace std::string_literals;
  for (const std::string& tail : {"\0"s, "\0/../f.wav"s, "\0.wav"s}) {
    const std::string path = (dir.path() / "f.wav").string() + tail;
    ASSERT_EQ(path.find('\0'), (dir.path() / "f.wav").string().size());
    EXPECT_EQ(read_audio_file(path), std::unexpected("Failed to open file " + path + ": Invalid argument"));
  }
}

}  // namespace
}  // namespace corvana::library
