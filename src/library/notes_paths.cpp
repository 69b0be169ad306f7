#include "library/notes_paths.h"

#include "recorder/recording_names.h"

namespace corvana::library {
namespace {

namespace fs = std::filesystem;

std::string refusal(std::string_view path) {
  return "Not a recording in the recordings folder: '" + std::string(path) + "'";
}

}  // namespace

std::expected<fs::path, std::string> recording_in_folder(const fs::path& folder, std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::unexpected(refusal(path));
  const fs::path candidate(path);
  // A path that normalises to something else holds ".", ".." or "//" and is refused whole rather
  // than resolved: what the page sends must already be the plain path list_recordings gave it.
  if (!candidate.is_absolute() || candidate.lexically_normal().native() != candidate.native()) return std::unexpected(refusal(path));
  if (candidate.parent_path() != folder.lexically_normal()) return std::unexpected(refusal(path));
  const std::string name = candidate.filename().native();
  if (!recorder::has_wav_extension(name)) return std::unexpected(refusal(path));
  return candidate;
}

fs::path notes_path_for(const fs::path& recording) {
  fs::path notes = recording;
  notes.replace_filename(recording.stem().native() + std::string(kNotesSuffix));
  return notes;
}

}  // namespace corvana::library
