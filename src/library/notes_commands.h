#pragma once

#include <expected>
#include <string>
#include <vector>

#include "recorder/app_state.h"
#include "library/file_trash.h"

namespace corvana::library {

// The saved notes of one recording: their text, or why they could not be read.
struct SavedNotes {
  std::string path;  // the recording's path, as list_recordings gives it
  std::string id;    // and its id
  std::expected<std::string, std::string> text;

  bool operator==(const SavedNotes&) const = default;
};

// Whether `path` is the file the recorder is writing (or still completing).
bool being_recorded(const recorder::AudioRecorder& recorder, const std::filesystem::path& path);

// Whether another instance of the program is recording into `path`.
bool locked_by_a_writer(const std::filesystem::path& path);

// Writes `text` as the notes of the recording `id` names (resolve_audio_id), replacing earlier notes only once the new
// ones are whole on disk.
std::expected<void, std::string> save_notes(recorder::SharedState& state, const std::string& id,
                                            const std::string& text);

// The notes saved beside the recordings of the recordings folder, in no particular order; [] while
// the folder does not exist. A recording without notes has no entry.
std::expected<std::vector<SavedNotes>, std::string> list_notes(recorder::SharedState& state);

// Moves the recording `id` names and its notes to the desktop's trash. Refused for the recording that
// is being recorded.
std::expected<void, std::string> trash_recording(recorder::SharedState& state, FileTrash& trash, const std::string& id);

}  // namespace corvana::library
