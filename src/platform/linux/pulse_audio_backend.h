#pragma once

#include "audio/audio_backend.h"

namespace corvana::pulse {

// The audio capture facility on a PulseAudio server (or PipeWire's pulse server). A device is a
// source, named by its description; monitors of sinks count as input devices, so that a user can
// record what the computer plays. Every query opens a short connection of its own, so the backend
// holds no state, is safe from any thread, and follows a server that restarts.
class PulseAudioBackend final : public AudioBackend {
 public:
  std::optional<AudioDevice> default_input_device() override;
  std::expected<std::vector<AudioDevice>, std::string> input_devices() override;
  std::expected<std::string, std::string> device_name(const AudioDevice& device) override;
  std::expected<InputConfig, std::string> default_input_config(const AudioDevice& device) override;
  std::expected<std::unique_ptr<InputStream>, std::string> build_input_stream(const AudioDevice& device,
                                                                             const InputConfig& config,
                                                                             DataCallback on_data,
                                                                             ErrorCallback on_error) override;
};

}  // namespace corvana::pulse
