#pragma once

#include <pulse/pulseaudio.h>

#include <expected>
#include <string>
#include <vector>

#include "recorder/audio_backend.h"
#include "platform/linux/pulse/pulse_connection.h"

namespace corvana::pulse {

// What the recorder needs of one source. Sinks' monitors are sources too.
struct SourceInfo {
  std::string name;         // the server's identifier, e.g. "alsa_input.usb-…"
  std::string description;  // what a user sees, e.g. "USB Microphone"
  bool monitor = false;     // the monitor of a sink
  pa_sample_spec sample_spec{};
  pa_channel_map channel_map{};
};

std::expected<std::vector<SourceInfo>, std::string> list_sources(Connection& connection);
std::expected<SourceInfo, std::string> source_by_name(Connection& connection, const std::string& name);
// Empty when the server has no default source.
std::expected<std::string, std::string> default_source_name(Connection& connection);

// The name of the source that replays the default sink.
std::expected<std::string, std::string> default_output_monitor_name(Connection& connection);

// The source's own rate and channel count, in a sample format the server can always deliver:
// 16-bit integer for 16-bit sources, 32-bit float for every other format it knows.
recorder::InputConfig input_config_for(const pa_sample_spec& source_spec);

// The sample spec a stream asks for to receive `config`.
pa_sample_spec stream_spec_for(const recorder::InputConfig& config);

// The description, or the name for a source that has none.
std::string display_name(const SourceInfo& source);

}  // namespace corvana::pulse
