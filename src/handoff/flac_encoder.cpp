#include "handoff/flac_encoder.h"

#include <FLAC/stream_encoder.h>
#include <sndfile.h>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "base/posix_io.h"
#include "base/try.h"
#include "base/unique_fd.h"
#include "handoff/flac_frames.h"
#include "handoff/wav_layout.h"

// Exported by libFLAC (FLAC_API) since 1.1.3 but declared only in its private headers, for its own
// tests. A piece's checksum says nothing of the whole stream, whose STREAMINFO leaves it unknown;
// skipping it saves about a quarter of the encoding's CPU time.
extern "C" FLAC_API FLAC__bool FLAC__stream_encoder_set_do_md5(FLAC__StreamEncoder* encoder, FLAC__bool value);

namespace corvana::handoff {
namespace {

// FLAC's fastest level. Against level 5, on 39 minutes of the benchmarks' speech it sends 3 % more
// (20 % more for a voice sampled at 8 kHz) and takes 0.75 instead of 1.7 CPU-seconds: the user
// waits for the encoding whole, while the few more megabytes cost less on the way to Gemini.
constexpr unsigned kCompressionLevel = 0;
// That level's own block size, set so that the pieces below hold whole blocks.
constexpr std::uint32_t kBlockSize = 1152;
// A piece encoded alone: 18 s of our audio, large enough that starting an encoder per piece costs
// nothing worth counting, small enough that the pieces in flight stay a few megabytes.
constexpr sf_count_t kPieceFrames = sf_count_t{kBlockSize} * 256;
// Pieces encoded ahead of the one being written, per encoding thread.
constexpr std::size_t kAheadPerThread = 2;
constexpr unsigned kMaxThreads = 8;

// The samples of a WAV as raw 16-bit frames, from its data chunk to the file's end: libsndfile stops
// where the header's size says, a player does not.
struct RawSamples {
  int fd = -1;
  sf_count_t offset = 0;
  sf_count_t length = 0;
  sf_count_t position = 0;
};

SF_VIRTUAL_IO raw_samples_io() {
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* data) { return static_cast<RawSamples*>(data)->length; };
  io.seek = [](sf_count_t offset, int whence, void* data) {
    auto& raw = *static_cast<RawSamples*>(data);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? raw.position : raw.length;
    raw.position = std::clamp<sf_count_t>(base + offset, 0, raw.length);
    return raw.position;
  };
  io.read = [](void* buffer, sf_count_t count, void* data) -> sf_count_t {
    auto& raw = *static_cast<RawSamples*>(data);
    const sf_count_t wanted = std::min(count, raw.length - raw.position);
    // A failed read ends the samples there, as a file ending early would; libsndfile then stops.
    const auto got =
        base::pread_full(raw.fd, std::span(static_cast<unsigned char*>(buffer), static_cast<std::size_t>(wanted)),
                         static_cast<off_t>(raw.offset + raw.position));
    const auto done = static_cast<sf_count_t>(got.value_or(0));
    raw.position += done;
    return done;
  };
  io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
  io.tell = [](void* data) { return static_cast<RawSamples*>(data)->position; };
  return io;
}

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

struct EncoderDeleter {
  void operator()(FLAC__StreamEncoder* encoder) const { FLAC__stream_encoder_delete(encoder); }
};
using EncoderPtr = std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter>;

// One piece's frames, numbered as in the whole stream.
struct EncodedPiece {
  std::vector<unsigned char> bytes;
  std::uint32_t min_frame_bytes = UINT32_MAX;
  std::uint32_t max_frame_bytes = 0;
};

struct PieceSink {
  EncodedPiece piece;
  std::uint32_t first_frame = 0;
  std::string error;
};

FLAC__StreamEncoderWriteStatus write_frame(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                           uint32_t samples, uint32_t current_frame, void* data) {
  auto& sink = *static_cast<PieceSink*>(data);
  // The encoder's own stream header: the stream's one is written once, at the end.
  if (samples == 0) return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  try {
    const std::size_t before = sink.piece.bytes.size();
    auto appended =
        append_renumbered_frame(std::span(buffer, bytes), sink.first_frame + current_frame, sink.piece.bytes);
    if (!appended) {
      sink.error = appended.error();
      return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    const auto size = static_cast<std::uint32_t>(sink.piece.bytes.size() - before);
    sink.piece.min_frame_bytes = std::min(sink.piece.min_frame_bytes, size);
    sink.piece.max_frame_bytes = std::max(sink.piece.max_frame_bytes, size);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  } catch (const std::bad_alloc&) {
    sink.error = "out of memory";
    return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  }
}

// Reads and encodes one piece with an encoder of its own thread, which finishing leaves ready for
// the next piece.
class PieceEncoder {
 public:
  PieceEncoder(SndfilePtr input, const SF_INFO& info) : input_(std::move(input)), info_(info) {}

  std::expected<EncodedPiece, std::string> encode(std::size_t index) {
    if (!encoder_) return std::unexpected("FLAC__stream_encoder_new failed");
    const sf_count_t first = static_cast<sf_count_t>(index) * kPieceFrames;
    const sf_count_t frames = std::min(kPieceFrames, info_.frames - first);
    const auto channels = static_cast<std::size_t>(info_.channels);
    samples_.resize(static_cast<std::size_t>(frames) * channels);
    if (sf_seek(input_.get(), first, SEEK_SET) != first ||
        sf_readf_short(input_.get(), samples_.data(), frames) != frames) {
      return std::unexpected(std::string(sf_strerror(input_.get())));
    }
    wide_.assign(samples_.begin(), samples_.end());

    FLAC__StreamEncoder* encoder = encoder_.get();
    FLAC__stream_encoder_set_channels(encoder, static_cast<uint32_t>(info_.channels));
    FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
    FLAC__stream_encoder_set_sample_rate(encoder, static_cast<uint32_t>(info_.samplerate));
    FLAC__stream_encoder_set_compression_level(encoder, kCompressionLevel);
    FLAC__stream_encoder_set_blocksize(encoder, kBlockSize);
    FLAC__stream_encoder_set_do_md5(encoder, false);
    FLAC__stream_encoder_set_total_samples_estimate(encoder, static_cast<FLAC__uint64>(frames));
    PieceSink sink;
    sink.first_frame = static_cast<std::uint32_t>(first / kBlockSize);
    sink.piece.bytes.reserve(samples_.size() * sizeof(short));
    const auto status = FLAC__stream_encoder_init_stream(encoder, write_frame, nullptr, nullptr, nullptr, &sink);
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
      return std::unexpected(std::string("FLAC encoder: ") + FLAC__StreamEncoderInitStatusString[status] + ": " +
                             FLAC__stream_encoder_get_resolved_state_string(encoder));
    }
    const bool processed =
        FLAC__stream_encoder_process_interleaved(encoder, wide_.data(), static_cast<uint32_t>(frames));
    const auto state = FLAC__stream_encoder_get_resolved_state_string(encoder);
    const bool finished = FLAC__stream_encoder_finish(encoder);
    if (!sink.error.empty()) return std::unexpected(std::move(sink.error));
    if (!processed || !finished) return std::unexpected(std::string("FLAC encoder: ") + state);
    return std::move(sink.piece);
  }

 private:
  SndfilePtr input_;
  SF_INFO info_;
  EncoderPtr encoder_{FLAC__stream_encoder_new()};
  std::vector<short> samples_;
  std::vector<FLAC__int32> wide_;
};

std::expected<void, std::string> write_at(int fd, std::span<const unsigned char> bytes, off_t offset) {
  if (auto written = base::pwrite_all(fd, bytes, offset); !written) return std::unexpected(written.error().message());
  return {};
}

// The pieces between the encoding threads and the writer. Pieces are taken in order, at most
// `ahead` beyond the one being written, and handed back in any order.
class PieceQueue {
 public:
  PieceQueue(std::size_t count, std::size_t ahead) : pieces_(count), ahead_(ahead) {}

  // The next piece to encode; none once all are taken or the encoding stopped.
  std::optional<std::size_t> take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || next_ == pieces_.size() || next_ < written_ + ahead_; });
    if (stopped_ || next_ == pieces_.size()) return std::nullopt;
    return next_++;
  }

  void put(std::size_t index, std::expected<EncodedPiece, std::string> piece) {
    {
      std::lock_guard lock(mutex_);
      if (piece) {
        pieces_[index] = std::move(*piece);
      } else if (!stopped_) {
        error_ = std::move(piece.error());
        stopped_ = true;
      }
    }
    changed_.notify_all();
  }

  // Waits for piece `index`, which the writer then owns; the first failure once the encoding stopped.
  std::expected<EncodedPiece, std::string> next_to_write(std::size_t index) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || pieces_[index].has_value(); });
    if (stopped_) return std::unexpected(error_);
    EncodedPiece piece = std::move(*pieces_[index]);
    pieces_[index].reset();
    written_ = index + 1;
    lock.unlock();
    changed_.notify_all();
    return piece;
  }

  void stop(std::string error) { put(0, std::unexpected(std::move(error))); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::optional<EncodedPiece>> pieces_;
  std::size_t ahead_;
  std::size_t next_ = 0;
  std::size_t written_ = 0;
  bool stopped_ = false;
  std::string error_;
};

}  // namespace

std::expected<std::optional<std::string>, std::string> encode_flac(const std::filesystem::path& input, int fd,
                                                                   const FlacEncodeProgress& progress) {
  std::optional<std::string> notice;
  const auto layout = pcm16_wav_layout(input);
  const bool raw = layout && layout->held_bytes != layout->declared_bytes;
  base::UniqueFd raw_file;
  std::vector<std::unique_ptr<RawSamples>> raw_views;
  SF_VIRTUAL_IO raw_io = raw_samples_io();
  SF_INFO raw_info{};
  if (raw) {
    raw_file = base::UniqueFd(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
    if (!raw_file) return std::unexpected(input.string() + ": " + std::strerror(errno));
    raw_info = SF_INFO{.frames = 0,
                       .samplerate = static_cast<int>(layout->sample_rate),
                       .channels = layout->channels,
                       .format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE,
                       .sections = 0,
                       .seekable = 0};
    const auto seconds = [&](std::uint64_t bytes) {
      return static_cast<double>(bytes) / (2.0 * layout->channels * layout->sample_rate);
    };
    notice = fmt::format(
        "The recording's header gives {:.1f} s of audio but the file holds {:.1f} s; all of the file was prepared",
        seconds(layout->declared_bytes), seconds(layout->held_bytes));
  }
  const auto open_input = [&](SF_INFO& info) -> SndfilePtr {
    if (!raw) return SndfilePtr(sf_open(input.c_str(), SFM_READ, &info));
    raw_views.push_back(
        std::make_unique<RawSamples>(RawSamples{.fd = raw_file.get(),
                                                .offset = static_cast<sf_count_t>(layout->data_offset),
                                                .length = static_cast<sf_count_t>(layout->held_bytes)}));
    info = raw_info;
    return SndfilePtr(sf_open_virtual(&raw_io, SFM_READ, &info, raw_views.back().get()));
  };
  SF_INFO info{};
  SndfilePtr first_input = open_input(info);
  if (!first_input) return std::unexpected(input.string() + ": " + sf_strerror(nullptr));

  const auto piece_count = static_cast<std::size_t>((info.frames + kPieceFrames - 1) / kPieceFrames);
  const unsigned threads = static_cast<unsigned>(
      std::clamp<std::size_t>(std::min<std::size_t>(std::thread::hardware_concurrency(), piece_count), 1, kMaxThreads));
  std::vector<PieceEncoder> encoders;
  encoders.reserve(threads);
  encoders.emplace_back(std::move(first_input), info);
  for (unsigned i = 1; i < threads; ++i) {
    SF_INFO again{};
    SndfilePtr opened = open_input(again);
    if (!opened) return std::unexpected(input.string() + ": " + sf_strerror(nullptr));
    encoders.emplace_back(std::move(opened), info);
  }

  PieceQueue queue(piece_count, kAheadPerThread * threads);
  std::expected<void, std::string> result;
  FlacStreamInfo stream{.block_size = kBlockSize,
                        .min_frame_bytes = UINT32_MAX,
                        .sample_rate = static_cast<std::uint32_t>(info.samplerate),
                        .channels = static_cast<std::uint32_t>(info.channels),
                        .bits_per_sample = 16,
                        .total_samples = static_cast<std::uint64_t>(info.frames)};
  {
    std::vector<std::jthread> workers;
    for (auto& encoder : encoders) {
      workers.emplace_back([&queue, &encoder] {
        while (const auto index = queue.take()) queue.put(*index, encoder.encode(*index));
      });
    }
    off_t offset = kFlacStreamHeaderBytes;
    for (std::size_t index = 0; index < piece_count && result; ++index) {
      auto piece = queue.next_to_write(index);
      if (!piece) {
        result = std::unexpected(std::move(piece.error()));
        break;
      }
      if (auto wrote = write_at(fd, piece->bytes, offset); !wrote) {
        // The encoding threads stop at their next piece, before the workers are joined below.
        queue.stop(wrote.error());
        result = std::move(wrote);
        break;
      }
      offset += static_cast<off_t>(piece->bytes.size());
      stream.min_frame_bytes = std::min(stream.min_frame_bytes, piece->min_frame_bytes);
      stream.max_frame_bytes = std::max(stream.max_frame_bytes, piece->max_frame_bytes);
      if (progress)
        progress(std::min<std::uint64_t>((index + 1) * kPieceFrames, stream.total_samples), stream.total_samples);
    }
  }
  if (!result) return std::unexpected(std::move(result.error()));
  if (piece_count == 0) stream.min_frame_bytes = 0;
  CORVANA_RETURN_IF_ERROR(write_at(fd, flac_stream_header(stream), 0));
  return notice;
}

}  // namespace corvana::handoff
