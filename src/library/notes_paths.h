#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvana::library {

inline constexpr std::string_view kNotesSuffix = ".notes.json";

// The page names recordings by path text, and these paths are then written, replaced and moved to
// the trash. Only a path that names an entry directly inside `folder` with a recording's name is
// accepted: absolute, written without ".", ".." or doubled separators, no NUL. Anything else
// (a traversal, another folder, a notes file, a name without ".wav") is refused, so no path the
// page sends can reach a file outside the recordings folder.
std::expected<std::filesystem::path, std::string> recording_in_folder(const std::filesystem::path& folder,
                                                                      std::string_view path);

// "<recording name without .wav>.notes.json", beside the recording.
std::filesystem::path notes_path_for(const std::filesystem::path& recording);

}  // namespace corvana::library
