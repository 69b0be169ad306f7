#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "handoff/compressed_recording.h"

namespace corvana::handoff {

// The original an imported recording keeps beside it (recorder::original_copy_path), as a prepared
// file in `folder` with the MIME type of what it holds: nothing when the recording keeps none.
// The file's kind is told from the copy made in `folder`, never from its name, so a file that
// changed meanwhile goes with the type of what is sent or not at all. Why not otherwise, with
// nothing left in `folder`.
std::expected<std::optional<CompressedRecording>, std::string> offer_original(const std::filesystem::path& wav_path,
                                                                              const std::filesystem::path& folder);

}  // namespace corvana::handoff
