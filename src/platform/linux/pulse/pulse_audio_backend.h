#pragma once

#include <memory>
#include <mutex>

#include "recorder/audio_backend.h"

namespace corvana::pulse {

class Connection;

// The audio capture facility on a PulseAudio server (or PipeWire's pulse server). A device is a
// source, named by its description; monitors of sinks count as input devices, so that a user can
// record what the computer plays. Queries share one connection, opened on first use and opened
// again after it broke (a restarted server); each stream has a connection of its own. Safe to use
// from several threads: queries run one at a time.
class PulseAudioBackend final : public recorder::AudioBackend {
 public:
  PulseAudioBackend();
  PulseAudioBackend(const PulseAudioBackend&) = delete;
  PulseAudioBackend& operator=(const PulseAudioBackend&) = delete;
  ~PulseAudioBackend() override;

  std::optional<recorder::AudioDevice> default_input_device() override;
  std::expected<std::vector<recorder::AudioDevice>, std::string> input_devices() override;
  std::expected<recorder::AudioDevice, std::string> default_output_monitor() override;
  std::expected<std::string, std::string> device_name(const recorder::AudioDevice& device) override;
  std::expected<recorder::InputConfig, std::string> default_input_config(const recorder::AudioDevice& device) override;
  std::expected<std::unique_ptr<recorder::InputStream>, std::string> build_input_stream(
      const recorder::AudioDevice& device, const recorder::InputConfig& config, recorder::DataCallback on_data,
      recorder::ErrorCallback on_error) override;

 private:
  // The query connection, opened again when it is not usable; call with mutex_ held.
  std::expected<Connection*, std::string> connection();

  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace corvana::pulse
