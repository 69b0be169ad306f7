#pragma once

#include <filesystem>
#include <string_view>

namespace corvana::library {

inline constexpr std::string_view kNotesSuffix = ".notes.json";

// "<recording name without .wav>.notes.json", beside the recording.
std::filesystem::path notes_path_for(const std::filesystem::path& recording);

}  // namespace corvana::library
