#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "recorder/audio_backend.h"
#include "recorder/capture/capture_callbacks.h"
#include "recorder/recorder_events.h"

namespace corvana::recorder {

// Sent when the computer's audio stops being recorded while the microphone records on: {"text": why,
// "Computer audio is not recorded: " and the failure}; and with {"text": null} once it is recorded
// again.
inline constexpr std::string_view kSystemAudioWarningEvent = "system_audio_warning";

// The stream of what the computer plays: the monitor of the default output. It feeds the computer's
// side of the recording's mixer and moves to the new default output's monitor when the default
// output changes (a headset plugged in), or opens it again when its stream ended (a restarted audio
// server). Used by the capture thread alone.
class ComputerAudio {
 public:
  // `context` names the recording's flag and slot; its conversion is set per device. `events` may
  // be null.
  ComputerAudio(AudioBackend& audio, CaptureContext context, std::uint32_t recording_rate,
                std::shared_ptr<const RecorderEvents> events);
  ComputerAudio(const ComputerAudio&) = delete;
  ComputerAudio& operator=(const ComputerAudio&) = delete;

  // Opens the stream on the default output's monitor. When it cannot, the recording goes on with the
  // microphone alone: the failure is logged and the page warned.
  void open();

  // Moves to the default output's monitor when that is another device than the one recorded, or
  // when the stream ended or could not be opened. The page is warned when the computer's audio
  // stops being recorded and told when it is recorded again, once each.
  void follow_default_output();

  // Whether the computer's side feeds the mix: its stream is open and has not ended.
  bool recording() const { return stream_ && !ended_->load(); }

  // Discards the stream: no callback of it runs afterwards.
  void close() { stream_.reset(); }

 private:
  std::expected<void, std::string> open_on(const AudioDevice& monitor);
  void report(const std::expected<void, std::string>& opened);

  AudioBackend& audio_;
  CaptureContext context_;
  std::uint32_t recording_rate_;
  std::shared_ptr<const RecorderEvents> events_;
  std::optional<AudioDevice> device_;  // the monitor last opened or tried
  std::unique_ptr<InputStream> stream_;
  // Raised by the stream's error callback, on the stream's thread, and by a failed open.
  std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);
  bool warned_ = false;  // the page was told that the computer's audio is not recorded
};

}  // namespace corvana::recorder
