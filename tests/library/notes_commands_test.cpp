/*
 * Exercises saving, listing and trashing of notes through recording ids, on real files in a
 * temporary folder. The fixture ties together a recordings folder, the shared recorder state that
 * points at it, and a FolderTrash that stands in for the desktop's trash. A test creates
 * recordings, passes their ids to the commands, then checks the returned value, the folder's
 * content and the order in which files reached the trash. Refusals are checked by their full text,
 * so changing a message means changing it here too.
 */
#include "library/notes_commands.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "library/audio_ids.h"
#include "library/library_commands.h"
#include "recorder/recording_names.h"
#include "support/file_content.h"
#include "support/temp_dir.h"

namespace corvana::library {
namespace {

namespace fs = std::filesystem;

// Moves each file into a folder of its own and remembers the order; can be told to refuse.
class FolderTrash final : public FileTrash {
 public:
  explicit FolderTrash(fs::path folder) : folder_(std::move(folder)) { fs::create_directories(folder_); }

  // Refusal is decided before the rename, so a refused file stays where it was and is not added to
  // trashed. The tests place the trash under the same temporary folder as the recordings, since
  // rename cannot move a file between file systems.
  std::expected<void, std::string> trash(const fs::path& path) override {
    if (refuse_ || path.filename() == refused_name_) {
      return std::unexpected(std::string("Unable to find or create trash directory"));
    }
    fs::rename(path, folder_ / path.filename());
    trashed.push_back(path.filename().string());
    return {};
  }

  void refuse() { refuse_ = true; }
  // Refuses one file name and accepts the others, which lets a delete of several files fail at a
  // chosen one.
  void refuse(std::string name) { refused_name_ = std::move(name); }
  // File names in the order they were moved; tests compare the whole vector, so order and extra
  // entries both matter.
  std::vector<std::string> trashed;

 private:
  fs::path folder_;
  bool refuse_ = false;
  std::string refused_name_;
};

class NotesCommands : public ::testing::Test {
 protected:
  // Creates the recordings folder up front; the test of a missing folder has to remove it again.
  NotesCommands() { fs::create_directories(folder()); }

  fs::path folder() const { return dir_.path() / "Documents" / "Corvana"; }
  // The recording's id, as list_recordings gives it.
  std::string recording(const std::string& name) {
    // Four bytes are enough, because these tests depend on the file's name and kind and not on its
    // audio.
    std::ofstream(folder() / name) << "RIFF";
    return recording_id(name);
  }
  std::string path_of(const std::string& name) const { return (folder() / name).string(); }
  // Puts the state in the condition of a running capture without starting one. The guard ends with
  // this function, so the lock is free again when the test passes the same state to a command.
  void recording_in_progress(const std::string& path) {
    auto state = state_.lock();
    (*state)->audio_recorder.recording_flag->store(true);
    (*state)->audio_recorder.current_path->value = path;
  }

  // Must stay the first member: state_ and trash_ are built from dir_.path(), and members are
  // initialised in the order they are declared.
  TempDir dir_;
  recorder::SharedState state_{recorder::make_app_state(dir_.path() / "Documents" / "Corvana")};
  FolderTrash trash_{dir_.path() / "Trash"};
};

TEST_F(NotesCommands, SavesBesideTheRecordingAndListsWhatWasSaved) {
  const auto a = recording("corvana_20250307_090502.wav");
  const auto b = recording("corvana_20250308_100000.wav");
  EXPECT_EQ(list_notes(state_), std::vector<SavedNotes>{});

  const std::string text = "{\n  \"title\": \"Réunion\"\n}";
  ASSERT_TRUE(save_notes(state_, a, text));
  EXPECT_EQ(content_of(folder() / "corvana_20250307_090502.notes.json"), text);
  // path_of takes a file name, and passing the id works here because a plain UTF-8 name is its own
  // id.
  EXPECT_EQ(list_notes(state_), (std::vector<SavedNotes>{{.path = path_of(a), .id = a, .text = text}}));

  // A second save replaces the first text, so the listing below shows "{}" for this recording and
  // still one entry.
  ASSERT_TRUE(save_notes(state_, a, "{}"));
  ASSERT_TRUE(save_notes(state_, b, "[]"));
  auto listed = list_notes(state_);
  ASSERT_TRUE(listed);
  // Sorted by path first, so the comparison does not depend on the order the directory yields its
  // entries.
  std::ranges::sort(*listed, {}, &SavedNotes::path);
  EXPECT_EQ(*listed, (std::vector<SavedNotes>{{.path = path_of(a), .id = a, .text = "{}"},
                                              {.path = path_of(b), .id = b, .text = "[]"}}));
}

TEST_F(NotesCommands, ListsAnUnreadableNotesFileWithItsReason) {
  const auto a = recording("a.wav");
  const auto b = recording("b.wav");
  const auto c = recording("c.wav");
  // In UTF-8 the byte 0xE9 opens a three-byte sequence, and nothing follows it here, so the text
  // is invalid.
  std::ofstream(folder() / "a.notes.json") << "caf\xe9";
  fs::create_directory(folder() / "b.notes.json");
  // Opening a FIFO for reading normally blocks until a writer appears, so a listing that did so
  // would hang here instead of giving a reason.
  ASSERT_EQ(::mkfifo((folder() / "c.notes.json").c_str(), 0600), 0);
  std::ofstream(folder() / "orphan.notes.json") << "{}";  // no recording: not listed

  auto listed = list_notes(state_);
  ASSERT_TRUE(listed);
  std::ranges::sort(*listed, {}, &SavedNotes::path);
  // Each failure sits in the text of its own entry while the listing as a whole succeeds, so one
  // bad notes file does not hide the others.
  EXPECT_EQ(
      *listed,
      (std::vector<SavedNotes>{
          {.path = path_of(a), .id = a, .text = std::unexpected("The notes file is not UTF-8 text")},
          {.path = path_of(b), .id = b, .text = std::unexpected("Failed to read the notes: open: Not a regular file")},
          {.path = path_of(c), .id = c, .text = std::unexpected("Failed to read the notes: open: Not a regular file")},
      }));
}

TEST_F(NotesCommands, ListsNothingWhileTheFolderDoesNotExist) {
  fs::remove_all(folder());
  EXPECT_EQ(list_notes(state_), std::vector<SavedNotes>{});
}

TEST_F(NotesCommands, RefusesToSaveOutsideTheRecordingsFolderOrWithoutARecording) {
  recording("a.wav");
  // A real file of the same name outside the folder, so a refusal cannot be explained by the file
  // being absent.
  std::ofstream(dir_.path() / "a.wav") << "RIFF";
  // The last one is the full path of an existing recording: even that is refused, because an id is
  // not a path.
  for (const std::string& id : {std::string("../a.wav"), (dir_.path() / "a.wav").string(), std::string("a.notes.json"),
                                std::string("bytes/2e2e2f612e776176"), path_of("a.wav")}) {
    EXPECT_EQ(save_notes(state_, id, "{}"), std::unexpected("No recording with the id '" + id + "'"));
  }
  const auto missing = std::string("missing.wav");
  // A well-formed id whose file is absent gets a different message from an id that is refused
  // outright.
  EXPECT_EQ(save_notes(state_, missing, "{}"), std::unexpected("No recording at '" + missing + "'"));
  EXPECT_FALSE(fs::exists(folder() / "missing.notes.json"));
  EXPECT_FALSE(fs::exists(dir_.path() / "a.notes.json"));
}

TEST_F(NotesCommands, MovesTheRecordingAndItsNotesToTheTrash) {
  const auto a = recording("a.wav");
  const auto b = recording("b.wav");
  ASSERT_TRUE(save_notes(state_, a, "{}"));

  ASSERT_TRUE(trash_recording(state_, trash_, a));
  ASSERT_TRUE(trash_recording(state_, trash_, b));  // without notes
  // Notes go before their recording, an order the test of notes that cannot go relies on.
  EXPECT_EQ(trash_.trashed, (std::vector<std::string>{"a.notes.json", "a.wav", "b.wav"}));
  EXPECT_TRUE(fs::is_empty(folder()));
}

// The compressed copy made while recording goes with its recording; another recording's stays.
TEST_F(NotesCommands, MovesTheRecordingsCompressedCopyToTheTrashWithIt) {
  const auto a = recording("a.wav");
  recording("b.wav");
  std::ofstream(folder() / ".a.ogg") << "OggS";
  std::ofstream(folder() / ".b.ogg") << "OggS";
  ASSERT_TRUE(save_notes(state_, a, "{}"));

  ASSERT_TRUE(trash_recording(state_, trash_, a));
  // The copy is named after the recording, with a leading dot and .ogg in place of .wav, and moves
  // after the notes but before the recording itself.
  EXPECT_EQ(trash_.trashed, (std::vector<std::string>{"a.notes.json", ".a.ogg", "a.wav"}));
  EXPECT_TRUE(fs::exists(folder() / ".b.ogg"));
}

// An imported recording's original, of whichever kind, goes too; another recording's stays.
TEST_F(NotesCommands, MovesAnImportedRecordingsOriginalToTheTrashWithIt) {
  for (const std::string ending : {".oga", ".mp3", ".flac", ".aac", ".aiff"}) {
    const auto a = recording("a.wav");
    recording("b.wav");
    std::ofstream(folder() / (".a" + ending)) << "original";
    std::ofstream(folder() / (".b" + ending)) << "original";
    // Cleared each round so the comparison sees one ending's files only. The a.wav trashed in the
    // previous round is still in the trash folder, and rename replaces it.
    trash_.trashed.clear();

    ASSERT_TRUE(trash_recording(state_, trash_, a)) << ending;
    EXPECT_EQ(trash_.trashed, (std::vector<std::string>{".a" + ending, "a.wav"})) << ending;
    EXPECT_TRUE(fs::exists(folder() / (".b" + ending))) << ending;
    fs::remove(folder() / (".b" + ending));
    fs::remove(folder() / "b.wav");
  }
}

TEST_F(NotesCommands, RefusesToTrashTheRecordingBeingRecordedButNotAnother) {
  const auto a = recording("a.wav");
  const auto b = recording("b.wav");
  recording_in_progress(path_of(a));
  EXPECT_EQ(trash_recording(state_, trash_, a),
            std::unexpected(std::string("Cannot delete a recording while it is being recorded")));
  EXPECT_TRUE(fs::exists(path_of(a)));
  // The recording flag is still set at this point, so the refusal above depends on which path is
  // being recorded.
  EXPECT_TRUE(trash_recording(state_, trash_, b));
  EXPECT_EQ(trash_.trashed, std::vector<std::string>{"b.wav"});
}

// Another instance of the program records into the folder: this one's state knows nothing of it,
// but the file its capture created is locked until the writer lets go.
TEST_F(NotesCommands, RefusesToTrashARecordingAnotherProcessIsWriting) {
  // The result keeps the new file open, and state_ is left untouched, so the only sign of a
  // capture is the lock on the file.
  auto created = recorder::create_recording_file({.folder = folder(), .started = {2025, 3, 7, 9, 5, 2}});
  ASSERT_TRUE(created) << created.error();
  const auto id = created->path.filename().string();
  EXPECT_EQ(trash_recording(state_, trash_, id),
            std::unexpected(std::string("Cannot delete a recording while it is being recorded")));
  EXPECT_TRUE(fs::exists(created->path));
  EXPECT_TRUE(trash_.trashed.empty());
  // Closing the file gives up the lock, after which the same id is accepted.
  created->file.reset();
  EXPECT_TRUE(trash_recording(state_, trash_, id)) << "a completed recording may go";
  EXPECT_EQ(trash_.trashed, std::vector<std::string>{created->path.filename().string()});
}

TEST_F(NotesCommands, RefusesToTrashAnythingButARecordingFile) {
  // "folder.wav" passes as an id and fails only for being a directory, hence "No recording at";
  // the other two are refused as ids before that.
  fs::create_directory(folder() / "folder.wav");
  std::ofstream(dir_.path() / "outside.wav") << "x";
  const std::string inside = "folder.wav";
  const auto outside = (dir_.path() / "outside.wav").string();
  // Two levels up from Documents/Corvana is the temporary folder, where outside.wav does exist, so
  // following this path would reach a real file.
  const std::string traversal = "../../outside.wav";
  EXPECT_EQ(trash_recording(state_, trash_, inside), std::unexpected("No recording at '" + inside + "'"));
  EXPECT_EQ(trash_recording(state_, trash_, outside), std::unexpected("No recording with the id '" + outside + "'"));
  EXPECT_EQ(trash_recording(state_, trash_, traversal),
            std::unexpected("No recording with the id '" + traversal + "'"));
  EXPECT_TRUE(trash_.trashed.empty());
}

TEST_F(NotesCommands, ReportsATrashThatRefusesAndKeepsTheFiles) {
  const auto a = recording("a.wav");
  // Every file is refused, and as this recording has no notes, the message is about the recording
  // itself.
  trash_.refuse();
  EXPECT_EQ(trash_recording(state_, trash_, a),
            std::unexpected(
                std::string("Failed to move the recording to the trash: Unable to find or create trash directory")));
  EXPECT_TRUE(fs::exists(path_of(a)));
}

// A name that is not UTF-8 shows only lossily on the page; its id still reaches the very file, for
// saving its notes and for moving it to the trash, and not the other file that reads the same.
TEST_F(NotesCommands, SavesAndTrashesARecordingWhoseNameIsNotUtf8) {
  const auto latin1 = recording("caf\xE9.wav");
  // Differs from the first name in one byte, 0xE8 against 0xE9; both are invalid UTF-8 and look
  // alike once made displayable.
  recording("caf\xE8.wav");
  ASSERT_TRUE(save_notes(state_, latin1, "{}"));
  EXPECT_EQ(content_of(folder() / "caf\xE9.notes.json"), "{}");
  EXPECT_FALSE(fs::exists(folder() / "caf\xE8.notes.json"));
  const auto listed = list_notes(state_);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  // The id from the listing equals the one used to save, so a page can pass it straight back to
  // the commands.
  EXPECT_EQ(listed->front().id, latin1);

  ASSERT_TRUE(trash_recording(state_, trash_, latin1));
  EXPECT_EQ(trash_.trashed, (std::vector<std::string>{"caf\xE9.notes.json", "caf\xE9.wav"}));
  EXPECT_TRUE(fs::exists(folder() / "caf\xE8.wav"));
}

// A home written with "." (HOME=/home/./u) gives a folder that is not in normal form; the listing's
// ids and paths work with it all the same.
TEST(NotesCommandsInAFolderWithADot, SavesReadsAndTrashes) {
  TempDir dir;
  // Joining paths with / does not normalise them, so the "." stays in the folder given to the
  // state and in the path passed to read_audio_file.
  const fs::path folder = dir.path() / "." / "Documents" / "Corvana";
  fs::create_directories(folder);
  std::ofstream(folder / "corvana_20250307_090502.wav") << "abc";
  recorder::SharedState state{recorder::make_app_state(folder)};
  FolderTrash trash{dir.path() / "Trash"};
  ASSERT_TRUE(save_notes(state, "corvana_20250307_090502.wav", "{}"));
  EXPECT_EQ(read_audio_file(folder, (folder / "corvana_20250307_090502.wav").string()), base::JsonText{"\"YWJj\""});
  EXPECT_TRUE(trash_recording(state, trash, "corvana_20250307_090502.wav"));
  EXPECT_EQ(trash.trashed,
            (std::vector<std::string>{"corvana_20250307_090502.notes.json", "corvana_20250307_090502.wav"}));
}

// A delete either takes the recording with its notes or leaves both listed: notes left behind a
// trashed recording are never shown again.
TEST_F(NotesCommands, NotesThatCannotGoKeepTheRecordingAndTheFailureSaysSo) {
  const auto a = recording("a.wav");
  ASSERT_TRUE(save_notes(state_, a, "{\"title\":\"Sync\"}"));
  // Only the notes are refused; the trash would accept a.wav, so the recording survives because
  // the command stops at the first failure.
  trash_.refuse("a.notes.json");
  EXPECT_EQ(
      trash_recording(state_, trash_, a),
      std::unexpected(std::string("Failed to move the notes to the trash: Unable to find or create trash directory")));
  EXPECT_TRUE(fs::exists(path_of(a)));
  const auto listed = list_notes(state_);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].id, a);
  // Shows that the recording was not moved and then put back: nothing reached the trash at all.
  EXPECT_TRUE(trash_.trashed.empty());
}

}  // namespace
}  // namespace corvana::library
