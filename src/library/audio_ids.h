#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/regular_file.h"
#include "recorder/app_state.h"

namespace corvana::library {

// The page names a recording by its id: the entry's name in the recordings folder when that name is
// UTF-8 text, else kBytesIdPrefix and the name's bytes in lower-case hexadecimal. Every name then
// has an id that JSON carries unchanged, and the prefix, holding a "/", is no file name.
inline constexpr std::string_view kBytesIdPrefix = "bytes/";

std::string recording_id(std::string_view entry_name);

enum class AudioKind { Recording, Prepared };

// A file the page may read, by the id it named it with.
struct AudioFile {
  std::filesystem::path path;
  AudioKind kind = AudioKind::Recording;
};

// The one rule for what an id reaches: a recording (an entry named like one directly inside the
// recordings folder) or a file this process prepared and has not discarded. Nothing else: no
// separator, "..", NUL or other folder gets through, so a page gone wrong reaches only these.
// Whether the file exists is left to whoever opens it.
std::expected<AudioFile, std::string> resolve_audio_id(const recorder::AppState& state, std::string_view id);

// The same, taking the state lock for the look-up only.
std::expected<AudioFile, std::string> resolve_audio_id(recorder::SharedState& state, std::string_view id);

// A path the page sent where a recording's path is described: it must name an entry with a
// recording's name directly inside `folder` (compared in normal form, so a home written with "."
// still matches). Refused with "Not a recording in the recordings folder: '<path>'".
std::expected<std::filesystem::path, std::string> recording_at_path(const std::filesystem::path& folder,
                                                                    std::string_view path);

// Opens the file an id or path resolved to for reading: a regular file itself, never through a
// symbolic link, which could lead out of the folder.
std::expected<base::OpenedFile, std::string> open_audio_file(const std::filesystem::path& path);

}  // namespace corvana::library
