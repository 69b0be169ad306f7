#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace corvana::handoff {

// Whether `name` is exactly what prepare_recording names its files: "corvana-recording-", six
// letters or digits, ".flac" or ".ogg", or the ending of an imported recording's original.
bool is_prepared_recording_name(const std::string& name);

// Removes from `folder` the prepared recordings an earlier run left behind when it quit or its page
// died mid-summary: only regular files of that exact name owned by this user, never a link or
// anything else. Called only while no other instance of the program runs, since that instance's
// files are still in use. Answers how many were removed.
std::expected<std::size_t, std::string> sweep_prepared_recordings(const std::filesystem::path& folder);

}  // namespace corvana::handoff
