#include "recorder/signal/opus_writer.h"

#include <opusenc.h>
#include <unistd.h>

#include <cerrno>
#include <span>
#include <system_error>

#include "base/posix_io.h"

namespace corvana::recorder {
namespace {

// In 48 kHz samples, as libopusenc counts. At most a second between two pages on disk.
constexpr int kMuxingDelay = 48000;

struct CommentsDeleter {
  void operator()(OggOpusComments* comments) const { ope_comments_destroy(comments); }
};
struct EncoderDeleter {
  void operator()(OggOpusEnc* encoder) const { ope_encoder_destroy(encoder); }
};

std::string opus_text(int error) { return ope_strerror(error); }

}  // namespace

// The file lives here rather than in libopusenc's stdio, so that the caller decides how it is
// created and a failed write keeps the system's own words.
struct OpusWriter::Encoder {
  base::UniqueFd file;
  std::string write_error;
  std::unique_ptr<OggOpusEnc, EncoderDeleter> handle;
  bool completed = false;
  int channels = 1;

  static int write_page(void* user_data, const unsigned char* data, opus_int32 length) {
    auto& self = *static_cast<Encoder*>(user_data);
    if (auto written = base::write_all(self.file.get(), std::span(data, static_cast<std::size_t>(length))); !written) {
      self.write_error = written.error().message();
      return 1;
    }
    return 0;
  }

  static int close_file(void* user_data) {
    auto& self = *static_cast<Encoder*>(user_data);
    if (!self.file) return 0;
    if (::close(self.file.release()) != 0) {
      self.write_error = std::system_category().message(errno);
      return 1;
    }
    return 0;
  }

  std::string failure(int error) const { return write_error.empty() ? opus_text(error) : write_error; }
};

std::expected<std::unique_ptr<OpusWriter>, std::string> OpusWriter::create(base::UniqueFd file, const OpusSpec& spec) {
  auto encoder = std::make_unique<Encoder>();
  encoder->file = std::move(file);
  encoder->channels = spec.channels;
  std::unique_ptr<OggOpusComments, CommentsDeleter> comments(ope_comments_create());
  if (!comments) return std::unexpected(opus_text(OPE_ALLOC_FAIL));
  static constexpr OpusEncCallbacks kCallbacks{&Encoder::write_page, &Encoder::close_file};
  int error = OPE_OK;
  encoder->handle.reset(ope_encoder_create_callbacks(
      &kCallbacks, encoder.get(), comments.get(), static_cast<opus_int32>(spec.sample_rate), spec.channels, 0, &error));
  if (!encoder->handle || error != OPE_OK) return std::unexpected(opus_text(error));
  OggOpusEnc* handle = encoder->handle.get();
  // No delayed decision: libopusenc would otherwise hold two seconds of audio before encoding any,
  // which a killed process would lose.
  for (const int set :
       {ope_encoder_ctl(handle, OPE_SET_DECISION_DELAY(0)), ope_encoder_ctl(handle, OPE_SET_MUXING_DELAY(kMuxingDelay)),
        ope_encoder_ctl(handle, OPUS_SET_BITRATE(spec.bitrate)),
        ope_encoder_ctl(handle, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE)),
        // 16 kHz holds nothing above 8 kHz: no bits for the empty upper band.
        ope_encoder_ctl(handle, OPUS_SET_MAX_BANDWIDTH(OPUS_BANDWIDTH_WIDEBAND))}) {
    if (set != OPE_OK) return std::unexpected(opus_text(set));
  }
  // The headers go to disk at once: even a recording killed in its first second leaves an Opus file.
  // libopusenc answers OK for headers its write callback refused; the callback's words tell.
  if (const int flushed = ope_encoder_flush_header(handle); flushed != OPE_OK || !encoder->write_error.empty()) {
    return std::unexpected(encoder->failure(flushed == OPE_OK ? OPE_WRITE_FAIL : flushed));
  }
  return std::unique_ptr<OpusWriter>(new OpusWriter(std::move(encoder)));
}

OpusWriter::OpusWriter(std::unique_ptr<Encoder> encoder) : encoder_(std::move(encoder)) {}

OpusWriter::~OpusWriter() { (void)complete(); }

std::expected<void, std::string> OpusWriter::write(std::span<const std::int16_t> samples) {
  if (encoder_->completed) return std::unexpected(std::string("The compressed copy is already complete"));
  if (samples.empty()) return {};
  const int written =
      ope_encoder_write(encoder_->handle.get(), samples.data(),
                        static_cast<int>(samples.size() / static_cast<std::size_t>(encoder_->channels)));
  if (written != OPE_OK) return std::unexpected(encoder_->failure(written));
  return {};
}

std::expected<void, std::string> OpusWriter::complete() {
  if (encoder_->completed) return {};
  encoder_->completed = true;
  const int drained = ope_encoder_drain(encoder_->handle.get());
  // Destroying closes the file too when draining failed before it got that far.
  encoder_->handle.reset();
  if (drained != OPE_OK) return std::unexpected(encoder_->failure(drained));
  if (!encoder_->write_error.empty()) return std::unexpected(encoder_->write_error);
  return {};
}

}  // namespace corvana::recorder
