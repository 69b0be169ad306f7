/*
 * Swaps only the last extension for the notes suffix: "a.b.wav" gives "a.b.notes.json", same
 * folder.
 */
#include "library/notes_paths.h"

namespace corvana::library {

std::filesystem::path notes_path_for(const std::filesystem::path& recording) {
  std::filesystem::path notes = recording;
  notes.replace_filename(recording.stem().native() + std::string(kNotesSuffix));
  return notes;
}

}  // namespace corvana::library
