#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "recorder/audio_backend.h"
#include "recorder/signal/sample_conversion.h"
#include "recorder/capture/writer_slot.h"

namespace corvana::recorder {

// How the microphone's stream ended on its own: set by its first error while the recording runs,
// taken by the capture thread, which brings the stream back or ends the recording.
struct StreamEnd {
  std::mutex mutex;
  std::optional<std::string> error;  // the stream's own words, e.g. "Connection terminated"
  std::chrono::steady_clock::time_point at;
  // What the recording held then: the gap until the stream returns is filled from here.
  std::uint32_t data_bytes = 0;
};

// When a stream was last heard from, and what the recording held then; guarded by the writer slot's
// lock. A stream that stays ready but delivers nothing (a suspended source, a stuck driver) raises no
// error: only this tells the capture thread that the file has stopped growing.
struct StreamArrival {
  std::chrono::steady_clock::time_point at;
  std::uint32_t data_bytes = 0;
  // A buffer came since the stream was built; until then `at` is the moment it was ready.
  bool delivered = false;
  // For a stream that follows a gap: the moment up to which the gap was filled, `data_bytes` being
  // the recording's length then. A source still waking delivers late: its first buffer is preceded
  // by silence for the time since then that the buffer itself does not hold.
  std::optional<std::chrono::steady_clock::time_point> filled_until{};
};

// Fixed when the stream is built: the conversion's rates are set once, not per buffer.
struct CaptureContext {
  std::shared_ptr<std::atomic<bool>> recording_flag;
  std::shared_ptr<WriterSlot> writer_slot;
  Conversion conversion;
  std::shared_ptr<StreamEnd> stream_end;
  // Which side of the mix the stream feeds, when the slot has a mixer.
  MixSource source = MixSource::Microphone;
  // Stamped at every buffer that is written; one per stream, and null for a stream nobody watches.
  std::shared_ptr<StreamArrival> arrival{};
};

// Appends one device buffer to the recording through the stream's own conversion, which carries its
// grid on to the stream's next buffer, and measures it for its source's meter. Buffers that arrive
// after the flag was cleared, once the writer has been taken out, or after a write failed, write
// nothing.
void on_capture_data(const CaptureContext& context, StreamConversion& conversion, const SampleBuffer& buffer);

// Writes what the slot's mixer still holds, once every stream is gone; call with the slot's lock held.
void flush_mix(WriterSlot& slot);

// Pads the recording with silence until it holds `data_bytes`; call with the slot's lock held. A
// write that fails ends the recording as any failed write does.
void write_silence(WriterSlot& slot, std::uint32_t data_bytes);

// A stream error (a lost device, a lost audio server) is logged and, unless a stop came first,
// recorded in the context's stream end with the moment and the recording's length, for the capture
// thread to act on. Only the first error of a stream counts.
void on_capture_error(const CaptureContext& context, const std::string& error);

// Starts a stream on `device` in `config` that feeds on_capture_data with `context`, its conversion
// set for that device and its grid starting anew; `on_error` gets the stream's errors with the same
// context. With an arrival in the context, every buffer that holds samples stamps it, and the first
// buffer of a stream that follows a gap is preceded by the silence of its wait. Fails with the
// recorder's texts for a format the server cannot give us, a stream that cannot be built and one
// that does not start.
std::expected<std::unique_ptr<InputStream>, std::string> start_capture_stream(
    AudioBackend& audio, const AudioDevice& device, const InputConfig& config, CaptureContext context,
    std::uint32_t recording_rate, std::function<void(const CaptureContext&, const std::string&)> on_error);

}  // namespace corvana::recorder
