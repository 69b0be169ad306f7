#include "platform/audio_platform.h"

namespace corvana {
namespace {

// Reports no devices until the PulseAudio backend lands.
class NoAudioBackend final : public AudioBackend {
 public:
  std::optional<AudioDevice> default_input_device() override { return std::nullopt; }
  std::expected<std::vector<AudioDevice>, std::string> input_devices() override { return {}; }
  std::expected<std::string, std::string> device_name(const AudioDevice&) override {
    return std::unexpected(std::string("no audio backend"));
  }
  std::expected<InputConfig, std::string> default_input_config(const AudioDevice&) override {
    return std::unexpected(std::string("no audio backend"));
  }
  std::expected<std::unique_ptr<InputStream>, std::string> build_input_stream(const AudioDevice&, const InputConfig&,
                                                                             DataCallback, ErrorCallback) override {
    return std::unexpected(std::string("no audio backend"));
  }
};

}  // namespace

std::unique_ptr<AudioBackend> make_audio_backend() { return std::make_unique<NoAudioBackend>(); }

}  // namespace corvana
