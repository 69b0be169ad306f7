/*
 * Turns 16-bit samples into a WAV file that is kept readable while it grows. Samples collect in a
 * fixed buffer, and flush() puts them behind the header at an offset worked out from data_bytes_
 * and buffered_, so no file position is kept. A checkpoint flushes first and rewrites the header's
 * sizes after, and complete() does the same one last time before it closes the file. The counters
 * tie this together: data_bytes_ counts buffered bytes too, so the size fields match the disk only
 * once the buffer is empty.
 */
#include "recorder/signal/wav_writer.h"

#include <algorithm>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <span>
#include <system_error>

#include "base/posix_io.h"
#include "base/try.h"

namespace corvana::recorder {
namespace {

constexpr std::uint16_t kBitsPerSample = 16;
constexpr std::uint16_t kBytesPerSample = kBitsPerSample / 8;
constexpr std::uint32_t kRiffSizeOffset = 4;
constexpr std::uint32_t kDataSizeOffset = 40;
// The RIFF size counts everything after its own field: 36 header bytes plus the data.
constexpr std::uint32_t kRiffOverhead = 36;
// Keeps kRiffOverhead + data_bytes_ within 32 bits. Samples are two bytes, so the count stays even
// and tops out at 4294967258, one below this.
constexpr std::uint32_t kMaxDataBytes = std::numeric_limits<std::uint32_t>::max() - kRiffOverhead;

std::string errno_text() { return std::system_category().message(errno); }

void put_u16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

// Little-endian whatever the host's byte order: 32036 is 0x7D24 and is stored as 24 7D 00 00.
void put_u32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::array<std::uint8_t, kWavHeaderSize> header_for(const WavSpec& spec) {
  std::array<std::uint8_t, kWavHeaderSize> header{};
  const std::uint16_t block_align = static_cast<std::uint16_t>(spec.channels * kBytesPerSample);
  std::memcpy(&header[0], "RIFF", 4);
  put_u32(&header[4], 0);
  std::memcpy(&header[8], "WAVE", 4);
  std::memcpy(&header[12], "fmt ", 4);
  put_u32(&header[16], 16);
  put_u16(&header[20], 1);
  put_u16(&header[22], spec.channels);
  put_u32(&header[24], spec.sample_rate);
  // Bytes per second: 16000 Hz mono gives a block of 2 bytes and 32000 here, stereo 4 and 64000.
  put_u32(&header[28], spec.sample_rate * block_align);
  put_u16(&header[32], block_align);
  put_u16(&header[34], kBitsPerSample);
  std::memcpy(&header[36], "data", 4);
  put_u32(&header[40], 0);
  return header;
}

std::expected<void, std::string> write_all_at(int fd, const std::uint8_t* data, std::size_t size, off_t offset) {
  if (auto written = base::pwrite_all(fd, std::span(data, size), offset); !written) {
    return std::unexpected(written.error().message());
  }
  return {};
}

}  // namespace

std::expected<std::unique_ptr<WavWriter>, std::string> WavWriter::create(base::UniqueFd file, const WavSpec& spec) {
  if (spec.channels == 0 || spec.channels > 2) return std::unexpected(std::string("Unsupported channel count"));
  if (spec.sample_rate == 0) return std::unexpected(std::string("Unsupported sample rate"));
  const auto header = header_for(spec);
  CORVANA_RETURN_IF_ERROR(write_all_at(file.get(), header.data(), header.size(), 0));
  return std::unique_ptr<WavWriter>(new WavWriter(std::move(file), spec));
}

WavWriter::WavWriter(base::UniqueFd file, const WavSpec& spec)
    : file_(std::move(file)), checkpoint_interval_bytes_(spec.sample_rate * spec.channels * kBytesPerSample) {}

WavWriter::~WavWriter() { (void)complete(); }

// The refusals before put_u16 leave the sample uncounted. A checkpoint that fails comes after the
// sample was counted and buffered, so a caller that passed the same sample again would store it
// twice. A full buffer is flushed only when the next sample needs the room.
bool WavWriter::write_sample(std::int16_t sample) {
  const auto refuse = [this](std::string why) {
    write_failure_ = std::move(why);
    return false;
  };
  if (!file_) return refuse("The file is already complete");
  if (data_bytes_ > kMaxDataBytes - kBytesPerSample) return refuse(std::string(kWavSizeLimitText));
  if (buffered_ == buffer_.size()) {
    if (auto flushed = flush(); !flushed) return refuse(flushed.error());
  }
  put_u16(&buffer_[buffered_], static_cast<std::uint16_t>(sample));
  buffered_ += kBytesPerSample;
  data_bytes_ += kBytesPerSample;
  bytes_since_checkpoint_ += kBytesPerSample;
  if (bytes_since_checkpoint_ >= checkpoint_interval_bytes_) {
    if (auto saved = checkpoint(); !saved) return refuse(saved.error());
  }
  return true;
}

bool WavWriter::write_samples(std::span<const std::int16_t> samples) {
  while (!samples.empty()) {
    // As many as go in before the buffer fills, a checkpoint falls due or the size limit is near:
    // write_sample handles each of those at the sample that meets it.
    const std::size_t room = file_ ? (buffer_.size() - buffered_) / kBytesPerSample : 0;
    // The 1 taken off leaves the sample that reaches the interval to write_sample, which runs the
    // checkpoint. With an interval of 32000 bytes and 31998 counted, (32000 - 31998 - 1) / 2 is 0,
    // so that sample goes alone.
    const std::size_t before_checkpoint =
        bytes_since_checkpoint_ < checkpoint_interval_bytes_
            ? (checkpoint_interval_bytes_ - bytes_since_checkpoint_ - 1) / kBytesPerSample
            : 0;
    const std::size_t before_limit = (kMaxDataBytes - data_bytes_) / kBytesPerSample;
    const std::size_t bulk = std::min({samples.size(), room, before_checkpoint, before_limit});
    if (bulk == 0) {
      if (!write_sample(samples.front())) return false;
      samples = samples.subspan(1);
      continue;
    }
    std::uint8_t* out = &buffer_[buffered_];
    for (std::size_t i = 0; i < bulk; ++i) put_u16(out + i * kBytesPerSample, static_cast<std::uint16_t>(samples[i]));
    const auto bytes = static_cast<std::uint32_t>(bulk * kBytesPerSample);
    buffered_ += bytes;
    data_bytes_ += bytes;
    bytes_since_checkpoint_ += bytes;
    samples = samples.subspan(bulk);
  }
  return true;
}

// Counts on data_bytes_ already including the buffer: with 10000 accepted and 1808 buffered, the
// write starts at 44 + 8192 = 8236. On failure buffered_ stays as it is, so a later flush writes
// the same bytes at the same place, and the tap hears them only after that.
std::expected<void, std::string> WavWriter::flush() {
  if (buffered_ == 0) return {};
  const off_t offset = static_cast<off_t>(kWavHeaderSize + data_bytes_ - buffered_);
  if (auto written = write_all_at(file_.get(), buffer_.data(), buffered_, offset); !written) return written;
  if (tap_) tap_->take(std::span<const std::uint8_t>(buffer_.data(), buffered_));
  buffered_ = 0;
  return {};
}

std::expected<void, std::string> WavWriter::write_size_fields() {
  std::array<std::uint8_t, 4> field{};
  put_u32(field.data(), kRiffOverhead + data_bytes_);
  if (auto written = write_all_at(file_.get(), field.data(), field.size(), kRiffSizeOffset); !written) return written;
  put_u32(field.data(), data_bytes_);
  return write_all_at(file_.get(), field.data(), field.size(), kDataSizeOffset);
}

std::expected<void, std::string> WavWriter::checkpoint() {
  // Reset before the work, so a failed checkpoint is tried again an interval later, not at the
  // next sample.
  bytes_since_checkpoint_ = 0;
  if (auto flushed = flush(); !flushed) return flushed;
  return write_size_fields();
}

std::expected<void, std::string> WavWriter::complete() {
  if (!file_) return {};
  auto result = flush();
  if (!result) {
    // The size fields then describe what did reach the disk, and the file ends there: a flush that
    // failed half-way may have left part of the buffer behind the data.
    data_bytes_ -= static_cast<std::uint32_t>(buffered_);
    buffered_ = 0;
    // Best effort: the header is right either way, and the flush's failure is the one to report.
    [[maybe_unused]] const int cut = ::ftruncate(file_.get(), static_cast<off_t>(kWavHeaderSize + data_bytes_));
  }
  if (auto sized = write_size_fields(); result && !sized) result = sized;
  // release() empties file_ first, which makes a later complete(), the destructor's included,
  // return at once. close() can report a write error too, but an earlier failure is kept over it.
  if (::close(file_.release()) != 0 && result) result = std::unexpected(errno_text());
  return result;
}

}  // namespace corvana::recorder
