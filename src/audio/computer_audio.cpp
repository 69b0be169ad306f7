/*
 * Keeps a capture stream on the monitor of the default output. Both open() and
 * follow_default_output() look the monitor up and hand it to open_on(), which replaces the stream.
 * The stream's error callback only logs and raises ended_; the next follow_default_output() call
 * acts on it.
 */
#include "audio/computer_audio.h"

#include "log/logging.h"

namespace corvana {

ComputerAudio::ComputerAudio(AudioBackend& audio, CaptureContext context, std::uint32_t recording_rate)
    : audio_(audio), context_(std::move(context)), recording_rate_(recording_rate) {
  // Overrides whatever side the caller's context named.
  context_.source = MixSource::System;
}

std::expected<void, std::string> ComputerAudio::open() {
  auto monitor = audio_.default_output_monitor();
  if (!monitor) return std::unexpected(monitor.error());
  return open_on(*monitor);
}

std::expected<void, std::string> ComputerAudio::open_on(const AudioDevice& monitor) {
  device_ = monitor;
  // The old stream goes before the flag is lowered below: a late error from it could otherwise
  // mark the new stream as ended.
  stream_.reset();
  auto config = audio_.default_input_config(monitor);
  if (!config) return std::unexpected("Failed to get input config: " + config.error());
  ended_->store(false);
  // The callback holds its own share of the flag instead of pointing at this object.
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
  // A failed look-up leaves the current stream alone.
  if (!monitor || (device_ && device_->id == monitor->id && !ended_->load())) return;
  if (auto opened = open_on(*monitor); !opened) {
    log::recorder().warn("Computer audio is not recorded: {}", opened.error());
    // A server that has just returned may not offer the monitor yet: the next look tries again.
    ended_->store(true);
  }
}

}  // namespace corvana
