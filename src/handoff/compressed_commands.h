#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "recorder/app_state.h"
#include "handoff/compressed_recording.h"
#include "base/json_text.h"

namespace corvana::handoff {

// Sent while a recording is encoded for Gemini: {"path": the recording, "percent": 0 to 100}.
inline constexpr std::string_view kRecordingPreparationEvent = "recording_preparation";

// Where encoded recordings wait to be sent: the system's temporary folder, never the recordings
// folder, which holds only what the user recorded.
std::filesystem::path compressed_recordings_folder();

// Nothing when the WAV at `path` is at most `inline_bytes` long (it travels as it is); otherwise
// the recording encoded into `folder`, with progress sent as recording_preparation events.
std::expected<std::optional<CompressedRecording>, std::string> prepare_recording(recorder::SharedState& state,
                                                                                const std::filesystem::path& path,
                                                                                std::uint64_t inline_bytes,
                                                                                const std::filesystem::path& folder);

// Up to `length` bytes of the file from `offset`, as a JSON string of their Base64 text; shorter at
// the file's end, empty past it. Any regular file, as read_audio_file.
std::expected<base::JsonText, std::string> read_audio_piece(const std::string& path, std::uint64_t offset,
                                                      std::uint64_t length);

// The largest piece read_audio_piece hands out: an upload chunk, with room to spare.
inline constexpr std::uint64_t kMaxPieceBytes = 16u << 20;

}  // namespace corvana::handoff
