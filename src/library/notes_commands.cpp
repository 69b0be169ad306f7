#include "library/notes_commands.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include <chrono>
#include <mutex>

#include "base/path_text.h"
#include "base/try.h"
#include "recorder/recording_names.h"
#include "library/audio_ids.h"
#include "library/notes_paths.h"
#include "base/safe_files.h"
#include "base/unique_fd.h"

namespace corvana::library {
namespace {

namespace fs = std::filesystem;

// The folder never changes while the program runs, so it is read under the lock and used after:
// reading a thousand notes files must not hold up a recording's start or stop.
std::expected<fs::path, std::string> recordings_folder(recorder::SharedState& shared) {
  CORVANA_TRY(auto state, shared.lock());
  return state->recordings_dir;
}

std::expected<std::string, std::string> notes_text(const fs::path& notes) {
  auto content = base::read_file_if_present(notes);
  if (!content) return std::unexpected("Failed to read the notes: " + content.error());
  if (base::lossy_utf8(**content) != **content) return std::unexpected(std::string("The notes file is not UTF-8 text"));
  return std::move(**content);
}

bool plain_file(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Notes and the trash are for recordings only, never for a prepared file.
std::expected<fs::path, std::string> recording_named(const recorder::AppState& state, const std::string& id) {
  CORVANA_TRY(auto file, resolve_audio_id(state, id));
  if (file.kind != AudioKind::Recording) return std::unexpected("Not a recording: '" + id + "'");
  return file.path;
}

std::string missing(const std::string& id) { return "No recording at '" + base::lossy_utf8(id) + "'"; }

}  // namespace

// The capture writes the file until it has completed; its path may have changed on the way when
// the announced name was taken.
bool being_recorded(const recorder::AudioRecorder& recorder, const fs::path& path) {
  const bool capturing = recorder.recording_flag->load() ||
                         (recorder.last_capture && !recorder.last_capture->wait_for(std::chrono::milliseconds(0)));
  if (!capturing) return false;
  std::lock_guard lock(recorder.current_path->mutex);
  return recorder.current_path->value == path;
}

// A recording another instance of the program is writing: its capture holds a lock on the file.
bool locked_by_a_writer(const fs::path& path) {
  base::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  return file && ::flock(file.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

std::expected<void, std::string> save_notes(recorder::SharedState& shared, const std::string& id,
                                            const std::string& text) {
  fs::path recording;
  {
    CORVANA_TRY(auto state, shared.lock());
    CORVANA_TRY(auto named, recording_named(*state, id));
    recording = std::move(named);
  }
  if (!plain_file(recording)) return std::unexpected(missing(id));
  if (auto saved = base::replace_file_atomically(notes_path_for(recording), text); !saved) {
    return std::unexpected("Failed to save the notes: " + saved.error());
  }
  return {};
}

std::expected<std::vector<SavedNotes>, std::string> list_notes(recorder::SharedState& state) {
  CORVANA_TRY(const auto folder, recordings_folder(state));

  std::error_code error;
  (void)fs::status(folder, error);
  if (error) return std::vector<SavedNotes>{};
  fs::directory_iterator listing(folder, error);
  if (error) return std::unexpected("Failed to read directory: " + error.message());

  std::vector<SavedNotes> found;
  for (auto end = fs::directory_iterator(); listing != end; listing.increment(error)) {
    if (error) break;
    const fs::path recording = folder / listing->path().filename();
    if (!recorder::has_wav_extension(recording.filename().native())) continue;
    const fs::path notes = notes_path_for(recording);
    std::error_code missing;
    if (!fs::exists(fs::symlink_status(notes, missing))) continue;
    found.push_back({.path = base::path_text(recording),
                     .id = recording_id(recording.filename().native()),
                     .text = notes_text(notes)});
  }
  return found;
}

std::expected<void, std::string> trash_recording(recorder::SharedState& shared, FileTrash& trash,
                                                 const std::string& id) {
  fs::path recording;
  {
    CORVANA_TRY(auto state, shared.lock());
    CORVANA_TRY(auto checked, recording_named(*state, id));
    if (being_recorded(state->audio_recorder, checked)) {
      return std::unexpected(std::string("Cannot delete a recording while it is being recorded"));
    }
    recording = std::move(checked);
  }
  // Only the program's own kind of file: a folder that happens to carry a recording's name is not
  // moved away with everything in it.
  if (!plain_file(recording)) return std::unexpected(missing(id));
  if (locked_by_a_writer(recording)) {
    return std::unexpected(std::string("Cannot delete a recording while it is being recorded"));
  }
  // The notes go first: notes left behind a trashed recording would never be listed again, while a
  // recording whose notes could not go stays as it was, and the failure says so.
  const fs::path notes = notes_path_for(recording);
  std::error_code missing;
  if (fs::exists(fs::symlink_status(notes, missing))) {
    if (auto moved = trash.trash(notes); !moved) {
      return std::unexpected("Failed to move the notes to the trash: " + moved.error());
    }
  }
  // The compressed copy and an import's original go with their recording, so that a restored
  // recording finds them again.
  for (const fs::path& copy : recorder::audio_copy_paths(recording)) {
    if (!plain_file(copy)) continue;
    if (auto moved = trash.trash(copy); !moved) {
      return std::unexpected("Failed to move the compressed copy to the trash: " + moved.error());
    }
  }
  if (auto moved = trash.trash(recording); !moved) {
    return std::unexpected("Failed to move the recording to the trash: " + moved.error());
  }
  return {};
}

}  // namespace corvana::library
