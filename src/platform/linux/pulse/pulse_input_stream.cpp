/*
 * Records from one source and hands the samples to the recorder's callbacks. open() connects the
 * stream and waits until it is READY, start() lets data flow, and from then on the loop thread
 * runs on_readable(), which passes each fragment through deliver() to on_data_. Both threads share
 * the stream's fields under the loop's lock. Failures before READY are returned from open(); later
 * ones go to on_error_, once.
 */
#include "platform/linux/pulse/pulse_input_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "base/try.h"
#include "platform/linux/pulse/pulse_sources.h"

namespace corvana::pulse {
namespace {

// The server's default record fragment is two seconds; ask for small ones so that buffers arrive
// steadily and little is lost when the process dies.
constexpr pa_usec_t kFragmentDuration = 20 * PA_USEC_PER_MSEC;

// Tells whether the address is aligned for Sample. An address ending in 2 suits a 2-byte int16_t
// but not a 4-byte float.
template <typename Sample>
bool suits(const void* data) {
  return reinterpret_cast<std::uintptr_t>(data) % alignof(Sample) == 0;
}

}  // namespace

// The channel count is raised to at least 1 because deliver() divides by it.
PulseInputStream::PulseInputStream(std::unique_ptr<Connection> connection, const recorder::InputConfig& config,
                                   recorder::DataCallback on_data, recorder::ErrorCallback on_error)
    : connection_(std::move(connection)),
      format_(config.format),
      channels_(std::max<std::size_t>(config.channels, 1)),
      on_data_(std::move(on_data)),
      on_error_(std::move(on_error)) {}

std::expected<std::unique_ptr<PulseInputStream>, std::string> PulseInputStream::open(
    const std::string& source_name, const recorder::InputConfig& config, recorder::DataCallback on_data,
    recorder::ErrorCallback on_error) {
  // Only these two formats have a branch in deliver(), so others are refused before a connection
  // is opened.
  if (config.format != recorder::SampleFormat::I16 && config.format != recorder::SampleFormat::F32) {
    return std::unexpected("Unsupported sample format: " + config.format_name);
  }
  CORVANA_TRY(auto connection, Connection::open());
  // Makes an unknown name fail early and supplies the source's channel map.
  CORVANA_TRY(auto source, source_by_name(*connection, source_name));

  const pa_sample_spec spec = stream_spec_for(config);
  // The source's own map is kept when the counts agree. Otherwise a default layout for the wanted
  // count is used, and where none exists, the largest one that fits is filled up with auxiliary
  // channels.
  pa_channel_map map = source.channel_map;
  if (map.channels != spec.channels &&
      pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT) == nullptr) {
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_AUX);
  }

  std::unique_ptr<PulseInputStream> self(
      new PulseInputStream(std::move(connection), config, std::move(on_data), std::move(on_error)));
  Connection& link = *self->connection_;
  // Declared after self, so a failed return releases the lock before self's destructor stops the
  // loop.
  const MainloopLock lock(link.mainloop());
  self->stream_.reset(pa_stream_new(link.context(), "Corvana recording", &spec, &map));
  if (self->stream_ == nullptr) return std::unexpected(context_error(link.context()));
  pa_stream_set_state_callback(self->stream_.get(), on_state, self.get());
  pa_stream_set_read_callback(self->stream_.get(), on_readable, self.get());

  pa_buffer_attr attributes;
  std::memset(&attributes, 0xff, sizeof attributes);  // every field "server default" …
  // At 48000 Hz, stereo float, 20 ms is 960 frames of 8 bytes, so 7680 bytes.
  attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentDuration, &spec));  // … but this
  // Corked, so no sample reaches on_data before start(); adjusting latency lets the server tune
  // the source to the small fragment size.
  const auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
  if (pa_stream_connect_record(self->stream_.get(), source_name.c_str(), &attributes, flags) < 0) {
    return std::unexpected(context_error(link.context()));
  }
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(self->stream_.get());
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state)) return std::unexpected(context_error(link.context()));
    pa_threaded_mainloop_wait(link.mainloop());
  }
  // Set under the lock; from here on_state() treats a bad state as a failure to report.
  self->ready_ = true;
  return self;
}

PulseInputStream::~PulseInputStream() {
  // Destruction order: the loop thread ends first, so no callback can run on a half-destroyed
  // stream; then the stream goes; the connection (context and loop) goes last with connection_.
  connection_->stop();
  stream_.reset();
}

std::expected<void, std::string> PulseInputStream::start() {
  Connection& link = *connection_;
  const MainloopLock lock(link.mainloop());
  // Cleared first so that an earlier success cannot be mistaken for this one. The operation being
  // done only means the server answered; on_corked() stores whether it agreed.
  cork_success_ = 0;
  CORVANA_RETURN_IF_ERROR(link.wait(pa_stream_cork(stream_.get(), 0, on_corked, this)));
  if (cork_success_ == 0) return std::unexpected(context_error(link.context()));
  return {};
}

// Runs on the loop thread with its lock held, so on_error_ must not destroy the stream from inside
// the call: the destructor stops that very thread. The signal at the end wakes open() while it
// waits for READY.
void PulseInputStream::on_state(pa_stream* stream, void* userdata) {
  auto* self = static_cast<PulseInputStream*>(userdata);
  if (self->ready_ && !self->error_reported_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
    self->error_reported_ = true;
    // No exception may unwind through libpulse's loop.
    try {
      self->on_error_(context_error(pa_stream_get_context(stream)));
    } catch (...) {
    }
  }
  pa_threaded_mainloop_signal(self->connection_->mainloop(), 0);
}

void PulseInputStream::on_corked(pa_stream*, int success, void* userdata) {
  auto* self = static_cast<PulseInputStream*>(userdata);
  self->cork_success_ = success;
  pa_threaded_mainloop_signal(self->connection_->mainloop(), 0);
}

void PulseInputStream::on_readable(pa_stream* stream, size_t, void* userdata) {
  auto* self = static_cast<PulseInputStream*>(userdata);
  while (pa_stream_readable_size(stream) > 0) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    // Zero bytes means the buffer is empty, and then there is no fragment to drop.
    if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
    // A null pointer with a length is a hole in the record buffer: nothing to convert. No
    // exception may unwind through libpulse's loop; a buffer that throws is lost.
    if (data != nullptr) {
      try {
        self->deliver(data, bytes);
      } catch (...) {
      }
    }
    // Needed for holes and failed deliveries too: without it the next peek would return the same
    // fragment and the loop would not advance.
    pa_stream_drop(stream);
  }
}

// Hands the bytes on as typed samples, in place when aligned and through scratch_ otherwise. The
// spans point into libpulse's fragment or scratch_, both soon reused, so on_data_ must copy what
// it wants to keep.
void PulseInputStream::deliver(const void* data, std::size_t bytes) {
  const auto emit = [this]<typename Sample>(const Sample* samples, std::size_t count) {
    on_data_(recorder::SampleBuffer(std::span<const Sample>(samples, count)));
  };
  // The pointer argument only selects the Sample type; its value is not used.
  const auto pass = [&]<typename Sample>(const Sample*) {
    const std::size_t count = bytes / sizeof(Sample);
    if (suits<Sample>(data)) {
      emit(static_cast<const Sample*>(data), count);
      return;
    }
    // Whole frames per piece, so that no frame is split between two buffers.
    const std::size_t capacity = scratch_.size() / sizeof(Sample) / channels_ * channels_;
    const auto* bytes_in = static_cast<const std::uint8_t*>(data);
    for (std::size_t done = 0; done < count;) {
      // Stereo float gives a capacity of 16384 samples, so 40000 samples go out as 16384, 16384
      // and 7232. With three channels of 16-bit samples it is 32766, not 32768, to end on a whole
      // frame.
      const std::size_t piece = std::min(capacity, count - done);
      std::memcpy(scratch_.data(), bytes_in + done * sizeof(Sample), piece * sizeof(Sample));
      emit(reinterpret_cast<const Sample*>(scratch_.data()), piece);
      done += piece;
    }
  };
  if (format_ == recorder::SampleFormat::I16) {
    pass(static_cast<const std::int16_t*>(nullptr));
  } else {
    pass(static_cast<const float*>(nullptr));
  }
}

}  // namespace corvana::pulse
