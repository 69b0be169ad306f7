#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace corvana::recorder {

// An input device as the backend knows it; only the backend looks inside.
struct AudioDevice {
  std::string id;
  // A monitor replays what an output plays; it is listed after the real inputs.
  bool monitor = false;
  bool operator==(const AudioDevice&) const = default;
};

enum class SampleFormat { I16, F32, Other };

struct InputConfig {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  SampleFormat format = SampleFormat::Other;
  std::string format_name;  // the backend's short name, e.g. "I16", "F32", "U8"
};

// One buffer of interleaved samples in the stream's format.
using SampleBuffer = std::variant<std::span<const std::int16_t>, std::span<const float>>;
using DataCallback = std::function<void(const SampleBuffer&)>;
using ErrorCallback = std::function<void(const std::string& error)>;

// A running or built input stream. Destroying it discards it: no callback runs afterwards.
class InputStream {
 public:
  virtual ~InputStream() = default;
  virtual std::expected<void, std::string> start() = 0;
};

// The audio capture facility: exactly what the recorder and the device list need.
class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual std::optional<AudioDevice> default_input_device() = 0;
  virtual std::expected<std::vector<AudioDevice>, std::string> input_devices() = 0;
  // The input device that replays what the default output plays, as the server names it now.
  virtual std::expected<AudioDevice, std::string> default_output_monitor() = 0;
  virtual std::expected<std::string, std::string> device_name(const AudioDevice& device) = 0;
  virtual std::expected<InputConfig, std::string> default_input_config(const AudioDevice& device) = 0;
  virtual std::expected<std::unique_ptr<InputStream>, std::string> build_input_stream(const AudioDevice& device,
                                                                                      const InputConfig& config,
                                                                                      DataCallback on_data,
                                                                                      ErrorCallback on_error) = 0;
};

}  // namespace corvana::recorder
