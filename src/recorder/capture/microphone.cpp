#include "recorder/capture/microphone.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>

#include "base/path_text.h"
#include "base/try.h"
#include "log/logging.h"

namespace corvana::recorder {
namespace {

// The first attempt follows the loss at once: a device that went away leaves the server answering,
// and the recording switches within a poll. While the server is gone, each failed attempt costs a
// refused connection; pausing up to a second between them keeps that cheap and still resumes within
// a second of the server's return.
constexpr auto kFirstPause = std::chrono::milliseconds(250);
constexpr auto kLongestPause = std::chrono::seconds(1);

std::string stall_error() { return "No audio for " + std::to_string(Microphone::kStallLimit.count()) + " s"; }

std::string device_label(AudioBackend& audio, const AudioDevice& device) {
  auto name = audio.device_name(device);
  return base::lossy_utf8(name ? *name : device.id);
}

}  // namespace

Microphone::Microphone(AudioBackend& audio, CaptureContext context, std::uint32_t recording_rate,
                       std::shared_ptr<const RecorderEvents> events, std::filesystem::path path)
    : audio_(audio),
      context_(std::move(context)),
      recording_rate_(recording_rate),
      events_(std::move(events)),
      path_(std::move(path)) {}

std::expected<void, std::string> Microphone::open(const AudioDevice& device, const InputConfig& config) {
  device_ = device;
  return start_stream(device, config, std::nullopt);
}

std::expected<void, std::string> Microphone::start_stream(const AudioDevice& device, const InputConfig& config,
                                                          std::optional<Clock::time_point> filled_until) {
  WriterSlot& slot = *context_.writer_slot;
  CaptureContext context = context_;
  {
    // Set before the stream can deliver: its first buffer may come before start() returns.
    std::lock_guard lock(slot.mutex);
    context.arrival = std::make_shared<StreamArrival>(StreamArrival{
        .at = Clock::now(), .data_bytes = slot.writer ? slot.writer->data_bytes() : 0, .filled_until = filled_until});
  }
  CORVANA_TRY(auto stream, start_capture_stream(audio_, device, config, context, recording_rate_, on_capture_error));
  stream_ = std::move(stream);
  arrival_ = std::move(context.arrival);
  // Started, the stream is ready: until it delivers, its silence is counted from here, not from its
  // build, which may have waited on the server.
  std::lock_guard lock(slot.mutex);
  if (!arrival_->delivered) arrival_->at = Clock::now();
  return {};
}

bool Microphone::notice_end(Clock::time_point now) {
  {
    std::lock_guard lock(context_.stream_end->mutex);
    if (!context_.stream_end->error) return false;
  }
  // Gone before the end is taken, so that no later error of this stream can take its place.
  stream_.reset();
  std::lock_guard lock(context_.stream_end->mutex);
  StreamEnd& end = *context_.stream_end;
  outage_ = Outage{.error = *std::exchange(end.error, std::nullopt),
                   .since = end.at,
                   .data_bytes = end.data_bytes,
                   .next_attempt = now,
                   .pause = kFirstPause};
  return true;
}

bool Microphone::silent_too_long(Clock::time_point now) {
  if (!stream_ || !arrival_) return false;
  std::lock_guard lock(context_.writer_slot->mutex);
  return now - arrival_->at >= kStallLimit;
}

bool Microphone::notice_stall(Clock::time_point now) {
  if (!silent_too_long(now)) return false;
  // Gone before its last arrival is read: no late buffer of it may land in the span the silence
  // will fill.
  stream_.reset();
  StreamArrival heard;
  {
    std::lock_guard lock(context_.writer_slot->mutex);
    heard = *arrival_;
  }
  outage_ = Outage{.error = stall_error(),
                   .since = heard.at,
                   .data_bytes = heard.data_bytes,
                   .next_attempt = now,
                   .pause = kFirstPause};
  log::recorder().error("Audio stream error: {}", outage_->error);
  return true;
}

std::expected<void, std::string> Microphone::count_failure(Clock::time_point now) {
  while (!failures_.empty() && now - failures_.front() >= kRepeatWindow) failures_.pop_front();
  failures_.push_back(now);
  if (failures_.size() >= kRepeatLimit) {
    return std::unexpected("Audio stream error: " + outage_->error + "; the audio input failed " +
                           std::to_string(failures_.size()) + " times within " + std::to_string(kRepeatWindow.count()) +
                           " s");
  }
  if (failures_.size() > 1) {
    // Retrying at once would only build a stream for it to fail again, a connection each time.
    announce_interruption();
    outage_->pause = std::min<Clock::duration>(kFirstPause * (1 << (failures_.size() - 2)), kLongestPause);
    outage_->next_attempt = now + outage_->pause;
  }
  return {};
}

std::expected<void, std::string> Microphone::follow_trial(Clock::time_point now) {
  bool delivered = false;
  {
    std::lock_guard lock(context_.writer_slot->mutex);
    delivered = arrival_->delivered;
  }
  if (delivered) {
    announce_return(*outage_->trial);
    outage_.reset();
    return {};
  }
  std::optional<std::string> ended;
  {
    std::lock_guard lock(context_.stream_end->mutex);
    ended = std::exchange(context_.stream_end->error, std::nullopt);
  }
  if (ended) {
    stream_.reset();
    outage_->trial.reset();
    outage_->error = std::move(*ended);
    return count_failure(now);
  }
  if (!silent_too_long(now)) return {};
  // Silent since it was brought back: the same outage goes on, its gap still open.
  stream_.reset();
  outage_->trial.reset();
  log::recorder().error("Audio stream error: {}", stall_error());
  announce_interruption();
  if (now - outage_->since >= kOutageLimit) {
    return std::unexpected("Audio stream error: " + outage_->error + "; the audio input did not return within " +
                           std::to_string(kOutageLimit.count()) + " s");
  }
  schedule_next_attempt(now);
  return {};
}

void Microphone::schedule_next_attempt(Clock::time_point now) {
  outage_->next_attempt = now + outage_->pause;
  outage_->pause = std::min<Clock::duration>(outage_->pause * 2, kLongestPause);
}

std::expected<void, std::string> Microphone::keep_going(Clock::time_point now) {
  if (!outage_) {
    if (notice_end(now)) {
      if (auto counted = count_failure(now); !counted) return counted;
    } else if (notice_stall(now)) {
      if (auto counted = count_failure(now); !counted) return counted;
      announce_interruption();
    } else {
      return {};
    }
  } else if (outage_->trial) {
    auto followed = follow_trial(now);
    if (!followed || !outage_ || outage_->trial) return followed;
  }
  if (now < outage_->next_attempt) return {};

  auto choice = choose();
  if (!choice) {
    outage_->server_lost = true;
  } else if (*choice) {
    auto resumed = resume(**choice, now);
    if (resumed) {
      outage_->trial = **choice;
      return follow_trial(now);
    }
    log::recorder().warn("The recording could not go on from {}: {}", device_label(audio_, (*choice)->device),
                         resumed.error());
  } else if (!outage_->server_lost) {
    return std::unexpected("Audio stream error: " + outage_->error + "; no other microphone to record from");
  }
  if (now - outage_->since >= kOutageLimit) {
    return std::unexpected("Audio stream error: " + outage_->error + "; the audio input did not return within " +
                           std::to_string(kOutageLimit.count()) + " s");
  }
  announce_interruption();
  schedule_next_attempt(now);
  return {};
}

std::expected<std::optional<Microphone::Choice>, std::string> Microphone::choose() {
  CORVANA_TRY(auto devices, audio_.input_devices());
  const auto listed = [&](const std::string& id) -> const AudioDevice* {
    const auto found = std::ranges::find(devices, id, &AudioDevice::id);
    return found == devices.end() ? nullptr : &*found;
  };
  if (const AudioDevice* same = listed(device_.id)) return Choice{.device = *same};
  // An output's monitor would record the speakers as if they were the microphone.
  if (auto fallback = audio_.default_input_device()) {
    const AudioDevice* other = listed(fallback->id);
    if (other != nullptr && !other->monitor) return Choice{.device = *other, .switched = true};
  }
  return std::optional<Choice>();
}

std::expected<void, std::string> Microphone::resume(const Choice& choice, Clock::time_point now) {
  auto config = audio_.default_input_config(choice.device);
  if (!config) return std::unexpected("Failed to get input config: " + config.error());
  fill_gap(now);
  {
    // An attempt that failed may have left its stream's error behind.
    std::lock_guard lock(context_.stream_end->mutex);
    context_.stream_end->error.reset();
  }
  if (auto started = start_stream(choice.device, *config, now); !started) return started;
  device_ = choice.device;
  return {};
}

void Microphone::fill_gap(Clock::time_point now) {
  const auto gap = std::chrono::duration_cast<std::chrono::microseconds>(now - outage_->since);
  const std::uint64_t frames =
      static_cast<std::uint64_t>(std::max<std::int64_t>(gap.count(), 0)) * recording_rate_ / 1'000'000;
  const std::uint64_t bytes = frames * context_.conversion.recording_channels * sizeof(std::int16_t);
  const std::uint64_t wanted =
      std::min<std::uint64_t>(outage_->data_bytes + bytes, std::numeric_limits<std::uint32_t>::max());
  WriterSlot& slot = *context_.writer_slot;
  std::lock_guard lock(slot.mutex);
  // The computer's side may have gone on meanwhile, through the mixer: only what it left out is filled.
  flush_mix(slot);
  write_silence(slot, static_cast<std::uint32_t>(wanted));
}

void Microphone::announce_interruption() {
  if (outage_->announced) return;
  outage_->announced = true;
  const std::string message = std::string(kRecordingInterruptedPrefix) + "the audio input went away (" +
                              outage_->error + "); recording goes on when it returns";
  log::recorder().warn("{}", message);
  if (events_) events_->emit(kRecordingInterruptedEvent, {{"path", base::path_text(path_)}, {"message", message}});
}

void Microphone::announce_return(const Choice& choice) {
  const std::string label = device_label(audio_, choice.device);
  log::recorder().info("Recording goes on from device: {}", label);
  if (!events_) return;
  if (outage_->announced) events_->emit(kRecordingResumedEvent, {{"path", base::path_text(path_)}});
  if (choice.switched)
    events_->emit(kRecordingDeviceSwitchedEvent, {{"path", base::path_text(path_)}, {"device", label}});
}

}  // namespace corvana::recorder
