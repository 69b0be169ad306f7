#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/regular_file.h"
#include "recorder/app_state.h"

namespace corvana::library {

// Recordings are played by their entry name in the recordings folder (see shell::kRecordingRoute).

// Why `name` cannot be a recording's entry in the recordings folder, or nothing: it must be a
// plain ".wav" file name as list_recordings names them: no "/", no "..", no NUL.
std::optional<std::string> playable_name_problem(std::string_view name);

// Opens recording `name` of the recordings folder for reading. A symbolic link is never
// followed, so no file outside the folder is ever served; the recording being made, or still
// being completed after its stop, is refused until its file is complete.
std::expected<base::OpenedFile, std::string> open_playable_recording(recorder::SharedState& state,
                                                                     std::string_view name);

}  // namespace corvana::library
