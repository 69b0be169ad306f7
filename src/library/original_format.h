#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace corvana::library {

// A kind of audio file Gemini takes as it is: the MIME type its audio guide lists for it, and the
// ending its original keeps beside an imported recording (recorder::original_copy_path).
struct OriginalFormat {
  std::string_view mime_type;
  std::string_view extension;

  bool operator==(const OriginalFormat&) const = default;
};

inline constexpr OriginalFormat kMp3Original{"audio/mp3", ".mp3"};
inline constexpr OriginalFormat kAdtsAacOriginal{"audio/aac", ".aac"};
inline constexpr OriginalFormat kFlacOriginal{"audio/flac", ".flac"};
inline constexpr OriginalFormat kOggOriginal{"audio/ogg", ".oga"};
inline constexpr OriginalFormat kAiffOriginal{"audio/aiff", ".aiff"};

// What the file `fd` holds, told by its first bytes (after any ID3v2 tags) rather than its name:
// MP3, AAC in ADTS, FLAC, Ogg Vorbis or Opus, plain AIFF. Nothing for any other file, WAV and
// MP4 (M4A) among them, which are converted; WAV because the recording is a WAV already. Reads
// with pread, so the descriptor's position stays.
std::optional<OriginalFormat> original_format(int fd);

// The same for a file's first bytes, which hold no ID3v2 tag.
std::optional<OriginalFormat> original_format(std::span<const unsigned char> head);

}  // namespace corvana::library
