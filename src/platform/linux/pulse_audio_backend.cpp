/*
 * Answers the recorder's questions about capture devices from a PulseAudio server and opens
 * capture streams. A device query takes mutex_, gets the kept link from connection(), which
 * replaces it once it is no longer ready, and passes it to one of the query functions for sources.
 * build_input_stream does neither and goes straight to PulseInputStream. Failures come back as
 * error strings, except from default_input_device, which can only answer with nothing.
 */
#include "platform/linux/pulse_audio_backend.h"

#include "platform/linux/pulse_connection.h"
#include "platform/linux/pulse_input_stream.h"
#include "platform/linux/pulse_sources.h"

namespace corvana::pulse {

PulseAudioBackend::PulseAudioBackend() = default;
PulseAudioBackend::~PulseAudioBackend() = default;

// Callers hold mutex_, since this may replace connection_. The pointer still belongs to
// connection_ and dies when a later call finds the connection not ready, so it must not be kept
// once the lock is released.
std::expected<Connection*, std::string> PulseAudioBackend::connection() {
  if (connection_ && connection_->is_ready()) return connection_.get();
  // Dropped before the new attempt, so that a failed open leaves connection_ empty and the next
  // query tries again.
  connection_.reset();
  auto opened = Connection::open();
  if (!opened) return std::unexpected(opened.error());
  connection_ = std::move(*opened);
  return connection_.get();
}

std::optional<AudioDevice> PulseAudioBackend::default_input_device() {
  std::lock_guard lock(mutex_);
  auto link = connection();
  if (!link) return std::nullopt;
  auto name = default_source_name(**link);
  // An empty name is a successful answer from a server without a default source; it ends as no
  // device, just like a failure.
  if (!name || name->empty()) return std::nullopt;
  return AudioDevice{std::move(*name)};
}

std::expected<std::vector<AudioDevice>, std::string> PulseAudioBackend::input_devices() {
  std::lock_guard lock(mutex_);
  auto link = connection();
  if (!link) return std::unexpected(link.error());
  auto sources = list_sources(**link);
  if (!sources) return std::unexpected(sources.error());
  std::vector<AudioDevice> devices;
  devices.reserve(sources->size());
  for (auto& source : *sources) devices.push_back(AudioDevice{.id = std::move(source.name), .monitor = source.monitor});
  return devices;
}

std::expected<AudioDevice, std::string> PulseAudioBackend::default_output_monitor() {
  std::lock_guard lock(mutex_);
  auto link = connection();
  if (!link) return std::unexpected(link.error());
  auto name = default_output_monitor_name(**link);
  if (!name) return std::unexpected(name.error());
  return AudioDevice{.id = std::move(*name), .monitor = true};
}

std::expected<std::string, std::string> PulseAudioBackend::device_name(const AudioDevice& device) {
  std::lock_guard lock(mutex_);
  auto link = connection();
  if (!link) return std::unexpected(link.error());
  auto source = source_by_name(**link, device.id);
  if (!source) return std::unexpected(source.error());
  return display_name(*source);
}

std::expected<InputConfig, std::string> PulseAudioBackend::default_input_config(const AudioDevice& device) {
  std::lock_guard lock(mutex_);
  auto link = connection();
  if (!link) return std::unexpected(link.error());
  auto source = source_by_name(**link, device.id);
  if (!source) return std::unexpected(source.error());
  return input_config_for(source->sample_spec);
}

std::expected<std::unique_ptr<InputStream>, std::string> PulseAudioBackend::build_input_stream(
    const AudioDevice& device, const InputConfig& config, DataCallback on_data, ErrorCallback on_error) {
  auto stream = PulseInputStream::open(device.id, config, std::move(on_data), std::move(on_error));
  if (!stream) return std::unexpected(stream.error());
  return std::unique_ptr<InputStream>(std::move(*stream));
}

}  // namespace corvana::pulse
