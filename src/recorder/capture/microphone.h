#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "recorder/audio_backend.h"
#include "recorder/capture/capture_callbacks.h"
#include "recorder/recorder_events.h"

namespace corvana::recorder {

// The recording's microphone stream, kept going when its device or the audio server goes away.
// When the stream ends on its own, the recording goes on from the same device once it is there
// again, or from the default input when that is a real input (not an output's monitor); the gap is
// filled with silence, so that what follows stays at its time. While the audio server is gone the
// stream is tried again with a growing pause; after kOutageLimit, or at once when the server answers
// with no input to record from, the recording must end. An input whose stream keeps failing right
// after each return (a sound server module that ends every new stream) is not a string of fresh
// outages: a failure soon after the last one is announced at once and retried after a growing
// pause, and the kRepeatLimit-th within kRepeatWindow ends the recording. A stream that stays ready
// but delivers nothing for kStallLimit (a suspended source, a stuck driver) has ended as well, and
// the page hears of it at once: the gap is already that long. A stream brought back counts as back
// once it delivers; one that stays silent for kStallLimit does not end the outage, which goes on
// towards kOutageLimit. Used by the capture thread alone.
class Microphone {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr auto kOutageLimit = std::chrono::seconds(30);
  static constexpr auto kRepeatWindow = std::chrono::seconds(60);
  static constexpr std::size_t kRepeatLimit = 5;
  // Far above the 20 ms fragments a stream delivers and the first data's delay after the stream is
  // ready, yet short enough that little of the meeting is lost before the input is opened again.
  static constexpr auto kStallLimit = std::chrono::seconds(2);

  // `context` names the recording's flag, slot and stream end; `events` (may be null) hears of
  // interruptions of the recording at `path`.
  Microphone(AudioBackend& audio, CaptureContext context, std::uint32_t recording_rate,
             std::shared_ptr<const RecorderEvents> events, std::filesystem::path path);
  Microphone(const Microphone&) = delete;
  Microphone& operator=(const Microphone&) = delete;

  // Starts the stream on `device`; fails with the recorder's start texts.
  std::expected<void, std::string> open(const AudioDevice& device, const InputConfig& config);

  // Called at every poll of the capture thread: notices a stream that ended and brings it back when
  // it can. Fails with why the recording cannot go on.
  std::expected<void, std::string> keep_going(Clock::time_point now);

  // Discards the stream: no callback of it runs afterwards.
  void close() { stream_.reset(); }

 private:
  struct Choice {
    AudioDevice device;
    bool switched = false;
  };
  struct Outage {
    std::string error;
    Clock::time_point since;
    std::uint32_t data_bytes = 0;
    Clock::time_point next_attempt;
    Clock::duration pause;
    // An attempt found no audio server: one that has just returned may not list its devices yet.
    bool server_lost = false;
    bool announced = false;
    // The input an attempt brought back, whose stream has not delivered yet.
    std::optional<Choice> trial{};
  };

  // Builds and starts a stream on `device`, with an arrival of its own; `filled_until` when it
  // follows a gap filled until then.
  std::expected<void, std::string> start_stream(const AudioDevice& device, const InputConfig& config,
                                                std::optional<Clock::time_point> filled_until);
  // Takes the stream's end, when it ended, and discards the stream.
  bool notice_end(Clock::time_point now);
  // Takes a stream that has delivered nothing for kStallLimit for one that ended, and discards it.
  bool notice_stall(Clock::time_point now);
  bool silent_too_long(Clock::time_point now);
  // Follows the stream an attempt brought back: the outage ends when it delivers, counts one more
  // failure when it ends, and goes on when it stays silent.
  std::expected<void, std::string> follow_trial(Clock::time_point now);
  void schedule_next_attempt(Clock::time_point now);
  // Counts the end just noticed; fails once the input has failed too often to go on.
  std::expected<void, std::string> count_failure(Clock::time_point now);
  // The device to go on from; nothing when the server answers but has no input for us; the
  // server's failure when it does not answer.
  std::expected<std::optional<Choice>, std::string> choose();
  std::expected<void, std::string> resume(const Choice& choice, Clock::time_point now);
  void fill_gap(Clock::time_point now);
  void announce_interruption();
  void announce_return(const Choice& choice);

  AudioBackend& audio_;
  CaptureContext context_;
  std::uint32_t recording_rate_;
  std::shared_ptr<const RecorderEvents> events_;
  std::filesystem::path path_;
  AudioDevice device_;  // the device recorded, or last recorded
  std::unique_ptr<InputStream> stream_;
  std::shared_ptr<StreamArrival> arrival_;  // stream_'s, under the writer slot's lock
  std::optional<Outage> outage_;
  std::deque<Clock::time_point> failures_;  // the stream's ends within the last kRepeatWindow
};

}  // namespace corvana::recorder
