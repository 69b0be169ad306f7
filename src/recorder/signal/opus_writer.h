#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "base/unique_fd.h"

namespace corvana::recorder {

// Encodes a stream of samples into a file; what a compressed copy of the recording is made with.
class SampleEncoder {
 public:
  virtual ~SampleEncoder() = default;
  virtual std::expected<void, std::string> write(std::span<const std::int16_t> samples) = 0;
  // Encodes what is still held, ends the stream and closes the file. Later calls change nothing.
  virtual std::expected<void, std::string> complete() = 0;
};

struct OpusSpec {
  std::uint32_t sample_rate = 16000;
  std::uint16_t channels = 1;
  // Speech: Gemini hears every recording at 16 kbit/s, so more would carry nothing it uses.
  std::int32_t bitrate = 24000;
};

// Ogg Opus through libopusenc, into a file the caller created. An Ogg page goes to the file at
// least once per second of audio, so a process killed mid-recording leaves a file that decodes up
// to its last page; complete() writes the end-of-stream page with the exact length.
class OpusWriter final : public SampleEncoder {
 public:
  static std::expected<std::unique_ptr<OpusWriter>, std::string> create(base::UniqueFd file, const OpusSpec& spec);

  OpusWriter(const OpusWriter&) = delete;
  OpusWriter& operator=(const OpusWriter&) = delete;
  ~OpusWriter() override;

  std::expected<void, std::string> write(std::span<const std::int16_t> samples) override;
  std::expected<void, std::string> complete() override;

 private:
  struct Encoder;
  explicit OpusWriter(std::unique_ptr<Encoder> encoder);

  std::unique_ptr<Encoder> encoder_;
};

}  // namespace corvana::recorder
