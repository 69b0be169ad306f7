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
                        .id = "corvana_20250307_090502.wav",
                        .started_at = 1741338302,
                    }}));
}

// Every other command names a recording by its id: the plain name, or the bytes of one that is not
// UTF-8, which the lossy name and path cannot tell apart. The start is read from the name alone.
TEST_F(ListRecordings, GivesEachEntryAnIdAndTheStartItsNameSays) {
  fs::create_directories(folder());
  write_file(folder() / "caf\xE9.wav", "1", 1741338302);
  write_file(folder() / "caf\xE8.wav", "2", 1741338302);
  write_file(folder() / "corvana_20251231_235959_2.wav", "3", 1741338302);
  write_file(folder() / "corvana_20250229_000000.wav", "4", 1741338302);
  auto listed = list();
  ASSERT_TRUE(listed);
  std::ranges::sort(*listed, {}, &RecordingInfo::id);
  ASSERT_EQ(listed->size(), 4u);
  EXPECT_EQ((*listed)[0].id, "bytes/636166e82e776176");
  EXPECT_EQ((*listed)[1].id, "bytes/636166e92e776176");
  EXPECT_EQ((*listed)[0].name, (*listed)[1].name);
  EXPECT_EQ((*listed)[0].started_at, std::nullopt);
  EXPECT_EQ((*listed)[2].id, "corvana_20250229_000000.wav");
  EXPECT_EQ((*listed)[2].started_at, std::nullopt) << "2025 has no 29 February";
  EXPECT_EQ((*listed)[3].id, "corvana_20251231_235959_2.wav");
  EXPECT_EQ((*listed)[3].started_at, 1767225599u);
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
  write_file(folder() / "a.wav", "", 1741340400);    // 2025-03-07 09:40
  write_file(folder() / "b.wav", "", 1741342500);    // 2025-03-07 10:15
  write_file(folder() / "old.wav", "", 1735689570);  // 2024-12-31 23:59:30
  write_file(folder() / "new.wav", "", 1735689659);  // 2025-01-01 00:00:59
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

// The recordings folder is the test's own folder; what lies outside it is never read.
class ReadAudioFile : public testing::Test {
 protected:
  fs::path folder() const { return dir_.path() / "Corvana"; }
  void SetUp() override { fs::create_directories(folder()); }

  TempDir dir_;
  recorder::SharedState state_{recorder::make_app_state(dir_.path() / "Corvana")};
};

TEST_F(ReadAudioFile, EncodesTheWholeFile) {
  const std::pair<std::string, std::string> cases[] = {{"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}};
  for (const auto& [content, expected] : cases) {
    const auto path = folder() / "f.wav";
    write_file(path, content, 0);
    EXPECT_EQ(read_audio_file(folder(), path.string()), base::JsonText{'"' + expected + '"'});
  }
  write_file(folder() / "header.wav", std::string(44, '\0'), 0);
  EXPECT_EQ(read_audio_file(folder(), (folder() / "header.wav").string())->text.size(), 62u);
}

// The file is read and encoded in pieces: lengths around a piece's edge give the text of the whole.
TEST_F(ReadAudioFile, EncodesFilesLongerThanOnePieceAsAWhole) {
  constexpr std::size_t kPiece = 3 * 256 * 1024;
  for (const std::size_t length : {kPiece - 1, kPiece, kPiece + 1, 2 * kPiece + 2}) {
    std::string content(length, '\0');
    for (std::size_t i = 0; i < length; ++i) content[i] = static_cast<char>(i * 7919 >> 3);
    const auto path = folder() / "long.wav";
    write_file(path, content, 0);
    const std::string expected =
        base::base64_encode(std::span(reinterpret_cast<const unsigned char*>(content.data()), content.size()));
    EXPECT_EQ(read_audio_file(folder(), path.string()), base::JsonText{'"' + expected + '"'}) << "length " << length;
  }
}

TEST_F(ReadAudioFile, ReportsFilesThatCannotBeRead) {
  const std::string missing = (folder() / "missing.wav").string();
  EXPECT_EQ(read_audio_file(folder(), missing),
            std::unexpected("Failed to open file " + missing + ": No such file or directory"));
}

// What is not a regular file is refused before anything is read: a FIFO with no writer would keep
// the read waiting forever, and a device such as /dev/zero never ends. A symbolic link is not
// followed, wherever it points: it could lead out of the folder.
TEST_F(ReadAudioFile, RefusesWhatIsNotARegularFile) {
  const auto fifo = folder() / "fifo.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(folder() / "folder.wav");
  fs::create_symlink("/dev/zero", folder() / "zero.wav");
  write_file(folder() / "real.wav", "abc", 0);
  fs::create_symlink(folder() / "real.wav", folder() / "link.wav");
  const std::pair<fs::path, const char*> cases[] = {
      {fifo, "Not a regular file"},
      {folder() / "folder.wav", "Not a regular file"},
      {folder() / "zero.wav", "Too many levels of symbolic links"},
      {folder() / "link.wav", "Too many levels of symbolic links"},
  };
  for (const auto& [path, reason] : cases) {
    EXPECT_EQ(read_audio_file(folder(), path.string()),
              std::unexpected("Failed to open file " + path.string() + ": " + reason));
  }
  EXPECT_EQ(read_audio_file(folder(), (folder() / "real.wav").string()), base::JsonText{"\"YWJj\""});
}

// A page gone wrong reaches only recordings: any readable file outside the folder, or one inside it
// that is no recording, is refused before it is opened.
TEST_F(ReadAudioFile, RefusesWhatIsNoRecordingInTheFolder) {
  write_file(dir_.path() / "secret.wav", "abc", 0);
  std::ofstream(folder() / "a.notes.json") << "{}";
  for (const std::string& path :
       {std::string("/etc/passwd"), std::string("/proc/self/environ"), (dir_.path() / "secret.wav").string(),
        (folder() / ".." / "secret.wav").string(), (folder() / "a.notes.json").string(), folder().string(),
        std::string("secret.wav"), std::string()}) {
    EXPECT_EQ(read_audio_file(folder(), path),
              std::unexpected("Failed to open file " + path + ": Not a recording in the recordings folder"));
  }
}

// The same file by the id list_recordings gives it: also a name that is not UTF-8, which no path
// text reaches. An id of anything else is refused.
TEST_F(ReadAudioFile, ReadsARecordingByItsId) {
  write_file(folder() / "caf\xE9.wav", "abc", 0);
  write_file(dir_.path() / "secret.wav", "abc", 0);
  EXPECT_EQ(read_audio_file_by_id(state_, "bytes/636166e92e776176"), base::JsonText{"\"YWJj\""});
  EXPECT_EQ(read_audio_file_by_id(state_, "gone.wav"),
            std::unexpected(std::string("Failed to open file 'gone.wav': No such file or directory")));
  for (const char* id : {"../secret.wav", "/etc/passwd", "bytes/2e2e2f7365637265742e776176", "a.notes.json", ".."}) {
    EXPECT_EQ(read_audio_file_by_id(state_, id), std::unexpected("No recording with the id '" + std::string(id) + "'"));
  }
}

// A sparse file takes no room, so the size limit is checked without reading or filling a disk.
TEST_F(ReadAudioFile, RefusesAFileLargerThanAWavCanBe) {
  const auto path = folder() / "huge.wav";
  write_file(path, "", 0);
  fs::resize_file(path, 8 + 0xFFFFFFFFull + 1);
  EXPECT_EQ(read_audio_file(folder(), path.string()), std::unexpected(std::string(kFileTooLargeText)));
}

// A path with a NUL must not be cut there, or the file named by the part before it would be read.
TEST_F(ReadAudioFile, RefusesAPathHoldingANul) {
  write_file(folder() / "f.wav", "abc", 0);
  using namespace std::string_literals;
  for (const std::string& tail : {"\0"s, "\0/../f.wav"s, "\0.wav"s}) {
    const std::string path = (folder() / "f.wav").string() + tail;
    ASSERT_EQ(path.find('\0'), (folder() / "f.wav").string().size());
    EXPECT_EQ(read_audio_file(folder(), path), std::unexpected("Failed to open file " + path + ": Invalid argument"));
  }
}

}  // namespace
}  // namespace corvana::library
