#include "recorder/capture/computer_audio.h"

#include "log/logging.h"

namespace corvana::recorder {

ComputerAudio::ComputerAudio(AudioBackend& audio, CaptureContext context, std::uint32_t recording_rate,
                             std::shared_ptr<const RecorderEvents> events)
    : audio_(audio), context_(std::move(context)), recording_rate_(recording_rate), events_(std::move(events)) {
  context_.source = MixSource::System;
}

void ComputerAudio::open() {
  auto monitor = audio_.default_output_monitor();
  report(monitor ? open_on(*monitor) : std::unexpected(monitor.error()));
}

std::expected<void, std::string> ComputerAudio::open_on(const AudioDevice& monitor) {
  device_ = monitor;
  stream_.reset();
  auto config = audio_.default_input_config(monitor);
  if (!config) return std::unexpected("Failed to get input config: " + config.error());
  ended_->store(false);
  auto stream = start_capture_stream(audio_, monitor, *config, context_, recording_rate_,
                                     [ended = ended_](const CaptureContext&, const std::string& error) {
                                       log::recorder().warn("Computer audio stream error: {}", error);
                                       ended->store(true);
                                     });
  if (!stream) return std::unexpected(stream.error());
  stream_ = std::move(*stream);
  log::recorder().info("Recording computer audio from: {}", audio_.device_name(monitor).value_or(monitor.id));
  return {};
}

void ComputerAudio::follow_default_output() {
  auto monitor = audio_.default_output_monitor();
  if (!monitor) {
    // A stream that ended has nothing to go on from: the computer's audio is not recorded.
    if (ended_->load()) report(std::unexpected(monitor.error()));
    return;
  }
  if (device_ && device_->id == monitor->id && !ended_->load()) return;
  report(open_on(*monitor));
}

void ComputerAudio::report(const std::expected<void, std::string>& opened) {
  // A server that has just returned may not offer the monitor yet: the next look tries again.
  if (!opened) ended_->store(true);
  // The page hears only of a change: recorded after a warning, or not recorded after none. Tried
  // again every second, a monitor that keeps failing is logged and announced once.
  if (opened.has_value() != warned_) return;
  warned_ = !opened;
  if (opened) {
    log::recorder().info("Computer audio is recorded again");
    if (events_) events_->emit(kSystemAudioWarningEvent, {{"text", nullptr}});
    return;
  }
  const std::string text = "Computer audio is not recorded: " + opened.error();
  log::recorder().warn("{}", text);
  if (events_) events_->emit(kSystemAudioWarningEvent, {{"text", text}});
}

}  // namespace corvana::recorder
