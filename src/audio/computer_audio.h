#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "audio/audio_backend.h"
#include "audio/capture_callbacks.h"

namespace corvana {

// The stream of what the computer plays: the monitor of the default output. It feeds the computer's
// side of the recording's mixer and moves to the new default output's monitor when the default
// output changes (a headset plugged in), or opens it again when its stream ended (a restarted audio
// server). Used by the capture thread alone.
class ComputerAudio {
 public:
  // `context` names the recording's flag and slot; its conversion is set per device.
  ComputerAudio(AudioBackend& audio, CaptureContext context, std::uint32_t recording_rate);
  ComputerAudio(const ComputerAudio&) = delete;
  ComputerAudio& operator=(const ComputerAudio&) = delete;

  // Opens the stream on the default output's monitor; the error says why it could not.
  std::expected<void, std::string> open();

  // Moves to the default output's monitor when that is another device than the one recorded, or
  // when the stream ended.
  void follow_default_output();

  // Discards the stream: no callback of it runs afterwards.
  void close() { stream_.reset(); }

 private:
  std::expected<void, std::string> open_on(const AudioDevice& monitor);

  AudioBackend& audio_;
  CaptureContext context_;
  std::uint32_t recording_rate_;
  std::optional<AudioDevice> device_;  // the monitor last opened or tried
  std::unique_ptr<InputStream> stream_;
  // Raised by the stream's error callback, on the stream's thread.
  std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace corvana
