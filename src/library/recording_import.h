#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

#include "library/audio_decoder.h"
#include "library/library_commands.h"
#include "recorder/app_state.h"

namespace corvana::library {

// The longest recording Gemini takes: 9.5 hours of audio in one request.
inline constexpr std::chrono::milliseconds kLongestImport = std::chrono::minutes(570);

// A recording made elsewhere (any audio file the decoder reads) becomes one of ours: decoded into
// a WAV of the recorder's own format in the recordings folder, named as a recording started at the
// file's modification time would be, never over an existing file, so the listing, playback,
// summary, notes and trash treat it as any other. It is written under a hidden temporary name and
// renamed only once whole: a file that turns out not to be audio, unreadable, damaged or longer
// than `longest` leaves nothing behind. A file Gemini takes as it is (original_format) is also
// kept, byte for byte, beside the recording (recorder::original_copy_path), to be sent in its
// place. Answers the new entry as list_recordings describes it.
// `source` may be any file the user chose; only the recordings folder is written to.
std::expected<RecordingInfo, std::string> import_recording(recorder::SharedState& state, AudioDecoder& decoder,
                                                           const std::filesystem::path& source,
                                                           std::chrono::milliseconds longest = kLongestImport);

}  // namespace corvana::library
