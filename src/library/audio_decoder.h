#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace corvana::library {

// Reads an audio file of any format the platform can decode, as 16-bit mono samples at the rate
// asked for: what a recording brought in from elsewhere is turned into.
class AudioDecoder {
 public:
  enum class Failure {
    NotAudio,    // no audio in it, or a format nothing here decodes
    Unreadable,  // the file itself cannot be opened or read
    Damaged,     // the format is known, but decoding it fails part of the way
  };
  struct Error {
    Failure kind;
    std::string detail;  // the decoder's own text
  };

  // Called once the file's format is known and before any sample, with the length its format
  // states (nothing when it states none); answering false ends the decoding there.
  using Opened = std::function<bool(std::optional<std::uint64_t> duration_ms)>;
  // Called with each block of samples in order; answering false ends the decoding there.
  using Samples = std::function<bool(std::span<const std::int16_t>)>;

  virtual ~AudioDecoder() = default;
  // Success also when a callback ended the decoding early: the caller knows why it did.
  virtual std::expected<void, Error> decode(const std::filesystem::path& path, std::uint32_t sample_rate,
                                            const Opened& opened, const Samples& samples) = 0;
};

}  // namespace corvana::library
