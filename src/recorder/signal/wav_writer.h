#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/unique_fd.h"
#include "recorder/signal/pcm_tap.h"

namespace corvana::recorder {

struct WavSpec {
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 16000;
};

inline constexpr std::size_t kWavHeaderSize = 44;
inline constexpr std::size_t kWavBufferSize = 8192;
inline constexpr std::string_view kWavSizeLimitText = "The recording reached the 4 GiB size limit of a WAV file";

// Writes 16-bit integer PCM into a RIFF/WAVE file with the classic 44-byte header.
//
// The header goes to disk at once with both size fields 0. Samples collect in an 8192-byte buffer.
// About once per second of audio the writer flushes that buffer and rewrites both size fields, so a
// process that dies mid-recording leaves a playable file holding all but the last second.
// Destroying a writer that was never completed still completes the file, ignoring errors.
class WavWriter {
 public:
  // Writes the header into `file`, a new, empty file open for writing, and owns the file from then
  // on. The caller creates the file, as only it knows which names it may take. Up to two channels:
  // more would need the extensible format chunk, which the recorder never asks for.
  static std::expected<std::unique_ptr<WavWriter>, std::string> create(base::UniqueFd file, const WavSpec& spec);

  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();

  // False when the sample could not be stored or the file could not be written: a failed flush or
  // checkpoint, or a file that would outgrow the 32-bit size fields. write_failure() then says why.
  bool write_sample(std::int16_t sample);

  // write_sample for each sample in turn, stopping at the first that fails; a whole buffer's worth
  // at a time.
  bool write_samples(std::span<const std::int16_t> samples);

  // Why the last write_sample answered false.
  const std::string& write_failure() const { return write_failure_; }

  // Flushes, writes both size fields and closes the file. When the flush fails (a full disk), the
  // file is cut back to what the size fields describe. Later calls change nothing.
  std::expected<void, std::string> complete();

  std::uint32_t data_bytes() const { return data_bytes_; }

  // Hands `tap` every sample from now on, once it has reached the file: what the tap hears is what
  // the file holds, a flush that failed included.
  void copy_to(std::shared_ptr<PcmTap> tap) { tap_ = std::move(tap); }

 private:
  WavWriter(base::UniqueFd file, const WavSpec& spec);

  std::expected<void, std::string> flush();
  std::expected<void, std::string> write_size_fields();
  std::expected<void, std::string> checkpoint();

  base::UniqueFd file_;
  std::uint32_t checkpoint_interval_bytes_;
  std::uint32_t data_bytes_ = 0;  // accepted so far, buffered or on disk
  std::uint32_t bytes_since_checkpoint_ = 0;
  std::size_t buffered_ = 0;
  std::array<std::uint8_t, kWavBufferSize> buffer_{};
  std::string write_failure_;
  std::shared_ptr<PcmTap> tap_;
};

}  // namespace corvana::recorder
