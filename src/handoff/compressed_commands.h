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

// Sent while a recording is encoded for Gemini: {"path": the recording, "id": its id, "percent": 0 to 100}.
inline constexpr std::string_view kRecordingPreparationEvent = "recording_preparation";

// Where encoded recordings wait to be sent: the system's temporary folder, never the recordings
// folder, which holds only what the user recorded.
std::filesystem::path compressed_recordings_folder();

// A recording encoded by prepare_recording, as the page names it from then on.
struct PreparedRecording {
  std::string id;  // for read_audio_file, read_audio_piece and discard_prepared_recording
  std::string mime_type;
  std::uint64_t size_bytes = 0;
  std::optional<std::string> notice;  // the recording's header and file disagreed (see encode_flac)
  bool copy = false;                  // a copy kept beside the recording, not an encoding of it
};

// When the recording's compressed copy is sent in place of it, if it can stand in for the WAV
// (offer_compressed_copy): never, for a recording longer than the inline size only, or always.
enum class CompressedCopyUse { Never, BeyondInline, Always };

// Nothing when the recording `id` names is at most `inline_bytes` long (it travels as it is);
// otherwise the recording encoded into `folder`, with progress sent as recording_preparation
// events. Where `use` asks for it, the recording's compressed copy instead, copied into `folder`
// with no encoding and no events, or the above when the copy cannot stand in for the WAV. An
// imported recording's original (offer_original) goes whenever `use` asks for any copy, whatever
// the length: the WAV is the one derived from it. The file made is the process's own until
// discarded: its id is its name in `folder`.
std::expected<std::optional<PreparedRecording>, std::string> prepare_recording(
    recorder::SharedState& state, const std::string& id, std::uint64_t inline_bytes,
    const std::filesystem::path& folder, CompressedCopyUse use = CompressedCopyUse::Never);

// Up to `length` bytes from `offset` of the recording or prepared file `id` names, as a JSON
// string of their Base64 text; shorter at the file's end, empty past it.
std::expected<base::JsonText, std::string> read_audio_piece(recorder::SharedState& state, const std::string& id,
                                                            std::uint64_t offset, std::uint64_t length);

// Removes a file prepare_recording made and forgets its id; any other id is refused, so the page
// can remove nothing else through it. A file already gone is not an error.
std::expected<void, std::string> discard_prepared_recording(recorder::SharedState& state, const std::string& id);

// The largest piece read_audio_piece hands out: an upload chunk, with room to spare.
inline constexpr std::uint64_t kMaxPieceBytes = 16u << 20;

}  // namespace corvana::handoff
