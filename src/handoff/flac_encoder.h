#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace corvana::handoff {

// Called on the caller's thread as the stream grows: sample frames written so far, and in all.
using FlacEncodeProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Writes the audio of the sound file at `input` (any format libsndfile reads) as a 16-bit FLAC
// stream to the start of the empty, seekable file `fd`. Pieces of the recording are encoded on
// every core at once and written in order as they are ready, so only the pieces in flight are in
// memory. On failure the text says why; what was written is left for the caller to remove.
// A 16-bit PCM WAV is read as a player reads it, to the file's end whatever its data size says;
// when the two disagree the answer says so, in a sentence for the user.
std::expected<std::optional<std::string>, std::string> encode_flac(const std::filesystem::path& input, int fd,
                                                                   const FlacEncodeProgress& progress);

}  // namespace corvana::handoff
