/*
 * Asks the server about sources, sinks and defaults, and maps sample formats between libpulse and
 * the recorder. Each query function holds the loop's lock, puts a query struct on its stack, and
 * passes it to a collect callback that fills it on the loop thread. Connection::wait() releases
 * the lock while it sleeps, which is what lets the callback run. Once it returns successfully, the
 * struct holds the answer.
 */
#include "platform/linux/pulse/pulse_sources.h"

#include <optional>

#include "base/try.h"

namespace corvana::pulse {
namespace {

// Carries the loop along with the results because the callback gets a single userdata pointer and
// needs the loop to signal the waiter.
struct SourceQuery {
  pa_threaded_mainloop* mainloop;
  std::vector<SourceInfo> sources;
};

// Copies the strings, since libpulse's info is valid only during the callback. A source that
// monitors no sink has PA_INVALID_INDEX there.
SourceInfo copy_of(const pa_source_info& info) {
  return SourceInfo{
      .name = info.name != nullptr ? info.name : "",
      .description = info.description != nullptr ? info.description : "",
      .monitor = info.monitor_of_sink != PA_INVALID_INDEX,
      .sample_spec = info.sample_spec,
      .channel_map = info.channel_map,
  };
}

// Called once per source with end_of_list 0, then a last time without an info. A negative
// end_of_list marks an error, such as an unknown name; it must signal as well, or the waiter would
// not wake.
void collect_source(pa_context*, const pa_source_info* info, int end_of_list, void* userdata) {
  auto* query = static_cast<SourceQuery*>(userdata);
  if (end_of_list == 0 && info != nullptr) query->sources.push_back(copy_of(*info));
  if (end_of_list != 0) pa_threaded_mainloop_signal(query->mainloop, 0);
}

struct ServerQuery {
  pa_threaded_mainloop* mainloop;
  std::string default_source;
  std::string default_sink;
};

// Server info comes in a single call with no end marker, so this signals straight away. A missing
// default leaves its string empty.
void collect_server(pa_context*, const pa_server_info* info, void* userdata) {
  auto* query = static_cast<ServerQuery*>(userdata);
  if (info != nullptr && info->default_source_name != nullptr) query->default_source = info->default_source_name;
  if (info != nullptr && info->default_sink_name != nullptr) query->default_sink = info->default_sink_name;
  pa_threaded_mainloop_signal(query->mainloop, 0);
}

struct SinkQuery {
  pa_threaded_mainloop* mainloop;
  // Stays empty when the sink is not found or names no monitor.
  std::optional<std::string> monitor;
};

void collect_sink(pa_context*, const pa_sink_info* info, int end_of_list, void* userdata) {
  auto* query = static_cast<SinkQuery*>(userdata);
  if (end_of_list == 0 && info != nullptr && info->monitor_source_name != nullptr) {
    query->monitor = info->monitor_source_name;
  }
  if (end_of_list != 0) pa_threaded_mainloop_signal(query->mainloop, 0);
}

}  // namespace

std::expected<std::vector<SourceInfo>, std::string> list_sources(Connection& connection) {
  const MainloopLock lock(connection.mainloop());
  SourceQuery query{connection.mainloop(), {}};
  CORVANA_RETURN_IF_ERROR(
      connection.wait(pa_context_get_source_info_list(connection.context(), collect_source, &query)));
  // The move is explicit because a member of a local is not moved from on return by itself.
  return std::move(query.sources);
}

std::expected<SourceInfo, std::string> source_by_name(Connection& connection, const std::string& name) {
  const MainloopLock lock(connection.mainloop());
  SourceQuery query{connection.mainloop(), {}};
  CORVANA_RETURN_IF_ERROR(
      connection.wait(pa_context_get_source_info_by_name(connection.context(), name.c_str(), collect_source, &query)));
  // A lookup can finish as an operation and still find nothing, so the empty list is what reveals
  // an unknown name.
  if (query.sources.empty()) return std::unexpected(std::string(pa_strerror(PA_ERR_NOENTITY)));
  return std::move(query.sources.front());
}

// Succeeds with an empty string when the server names no default source; callers must check for
// that.
std::expected<std::string, std::string> default_source_name(Connection& connection) {
  const MainloopLock lock(connection.mainloop());
  ServerQuery query{connection.mainloop(), {}, {}};
  CORVANA_RETURN_IF_ERROR(connection.wait(pa_context_get_server_info(connection.context(), collect_server, &query)));
  return std::move(query.default_source);
}

// Takes two round trips: the server info gives the default sink's name, and that sink's info gives
// its monitor source. The first must be complete before the second can be issued.
std::expected<std::string, std::string> default_output_monitor_name(Connection& connection) {
  const MainloopLock lock(connection.mainloop());
  ServerQuery server{connection.mainloop(), {}, {}};
  CORVANA_RETURN_IF_ERROR(connection.wait(pa_context_get_server_info(connection.context(), collect_server, &server)));
  if (server.default_sink.empty()) return std::unexpected(std::string("No default output device found"));
  SinkQuery sink{connection.mainloop(), {}};
  CORVANA_RETURN_IF_ERROR(connection.wait(
      pa_context_get_sink_info_by_name(connection.context(), server.default_sink.c_str(), collect_sink, &sink)));
  if (!sink.monitor) return std::unexpected(std::string(pa_strerror(PA_ERR_NOENTITY)));
  return std::move(*sink.monitor);
}

// Keeps the source's rate and channel count and picks the nearest format the recorder takes. A
// 44100 Hz stereo S16BE source gives I16, while a valid 24-bit or 32-bit source gives F32.
recorder::InputConfig input_config_for(const pa_sample_spec& source_spec) {
  recorder::InputConfig config;
  config.sample_rate = source_spec.rate;
  config.channels = source_spec.channels;
  // An invalid spec becomes Other, which PulseInputStream::open() refuses, quoting format_name.
  // S16LE at rate 0 lands here despite its known format.
  if (!pa_sample_spec_valid(&source_spec)) {
    const char* name = pa_sample_format_to_string(source_spec.format);
    config.format = recorder::SampleFormat::Other;
    config.format_name = name != nullptr ? name : "invalid";
  } else if (source_spec.format == PA_SAMPLE_S16LE || source_spec.format == PA_SAMPLE_S16BE) {
    config.format = recorder::SampleFormat::I16;
    config.format_name = "I16";
  } else {
    config.format = recorder::SampleFormat::F32;
    config.format_name = "F32";
  }
  return config;
}

// Asks for native byte order because deliver() reads the bytes directly as int16_t or float; the
// server converts from the source's own format. Formats other than I16 map to float, so open()
// filters them beforehand.
pa_sample_spec stream_spec_for(const recorder::InputConfig& config) {
  return pa_sample_spec{
      .format = config.format == recorder::SampleFormat::I16 ? PA_SAMPLE_S16NE : PA_SAMPLE_FLOAT32NE,
      .rate = config.sample_rate,
      .channels = static_cast<std::uint8_t>(config.channels),
  };
}

// Falls back to the source name, so a source without a description still has a label.
std::string display_name(const SourceInfo& source) {
  return source.description.empty() ? source.name : source.description;
}

}  // namespace corvana::pulse
