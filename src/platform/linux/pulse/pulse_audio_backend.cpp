/*
 * Answers the recorder's device queries from the sound server. A query locks mutex_, takes the
 * shared link from connection(), asks a helper for the server's data and turns the reply into
 * recorder types, passing error text on. The link is good only while mutex_ is held, since the
 * next query may replace it.
 */
#include "platform/linux/pulse/pulse_audio_backend.h"

#include "base/try.h"
#include "platform/linux/pulse/pulse_connection.h"
#include "platform/linux/pulse/pulse_input_stream.h"
#include "platform/linux/pulse/pulse_sources.h"

namespace corvana::pulse {

PulseAudioBackend::PulseAudioBackend() = default;
// Defined here because the header only forward-declares Connection, and destroying connection_
// needs the complete type.
PulseAudioBackend::~PulseAudioBackend() = default;

std::expected<Connection*, std::string> PulseAudioBackend::connection() {
  if (connection_ && connection_->is_ready()) return connection_.get();
  // Dropped before the new attempt: if opening fails, connection_ stays null and the next query
  // tries afresh.
  connection_.reset();
  CORVANA_TRY(auto opened, Connection::open());
  connection_ = std::move(opened);
  return connection_.get();
}

// No server, a failed query and an empty default name all come out as nullopt, so the reason is
// lost here.
std::optional<recorder::AudioDevice> PulseAudioBackend::default_input_device() {
  std::lock_guard lock(mutex_);
  auto link = connection();
  if (!link) return std::nullopt;
  auto name = default_source_name(**link);
  if (!name || name->empty()) return std::nullopt;
  return recorder::AudioDevice{std::move(*name)};
}

std::expected<std::vector<recorder::AudioDevice>, std::string> PulseAudioBackend::input_devices() {
  std::lock_guard lock(mutex_);
  CORVANA_TRY(auto link, connection());
  CORVANA_TRY(auto sources, list_sources(*link));
  std::vector<recorder::AudioDevice> devices;
  devices.reserve(sources.size());
  // The id is the server's source name, not its description, because later calls look the source
  // up by id.
  for (auto& source : sources)
    devices.push_back(recorder::AudioDevice{.id = std::move(source.name), .monitor = source.monitor});
  return devices;
}

std::expected<recorder::AudioDevice, std::string> PulseAudioBackend::default_output_monitor() {
  std::lock_guard lock(mutex_);
  CORVANA_TRY(auto link, connection());
  CORVANA_TRY(auto name, default_output_monitor_name(*link));
  return recorder::AudioDevice{.id = std::move(name), .monitor = true};
}

std::expected<std::string, std::string> PulseAudioBackend::device_name(const recorder::AudioDevice& device) {
  std::lock_guard lock(mutex_);
  CORVANA_TRY(auto link, connection());
  CORVANA_TRY(auto source, source_by_name(*link, device.id));
  return display_name(source);
}

std::expected<recorder::InputConfig, std::string> PulseAudioBackend::default_input_config(
    const recorder::AudioDevice& device) {
  std::lock_guard lock(mutex_);
  CORVANA_TRY(auto link, connection());
  CORVANA_TRY(auto source, source_by_name(*link, device.id));
  return input_config_for(source.sample_spec);
}

std::expected<std::unique_ptr<recorder::InputStream>, std::string> PulseAudioBackend::build_input_stream(
    const recorder::AudioDevice& device, const recorder::InputConfig& config, recorder::DataCallback on_data,
    recorder::ErrorCallback on_error) {
  // No lock: this touches neither connection_ nor mutex_, so a slow stream setup does not hold up
  // queries.
  CORVANA_TRY(auto stream, PulseInputStream::open(device.id, config, std::move(on_data), std::move(on_error)));
  return std::unique_ptr<recorder::InputStream>(std::move(stream));
}

}  // namespace corvana::pulse
