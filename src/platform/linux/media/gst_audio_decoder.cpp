#include "platform/linux/media/gst_audio_decoder.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <mutex>

#include "platform/audio_decoder_platform.h"

namespace corvana {
namespace platform {
namespace {

using Error = library::AudioDecoder::Error;
using Failure = library::AudioDecoder::Failure;

// How long the bus is watched between looks at the sink: an error ends the streaming thread
// without an end of stream, so the samples' wait must come back to see it.
constexpr GstClockTime kBusPoll = 100 * GST_MSECOND;
// Finding the format and the first samples reads the file's head only; a file system that takes
// longer than this is taken as unreadable rather than waited on for ever.
constexpr GstClockTime kOpenTimeout = 60 * GST_SECOND;
constexpr const char* kNoAudioMessage = "corvana-no-audio";

struct ElementDeleter {
  void operator()(GstElement* element) const {
    gst_element_set_state(element, GST_STATE_NULL);
    gst_object_unref(element);
  }
};
struct MessageDeleter {
  void operator()(GstMessage* message) const { gst_message_unref(message); }
};
struct SampleDeleter {
  void operator()(GstSample* sample) const { gst_sample_unref(sample); }
};
struct BusDeleter {
  void operator()(GstBus* bus) const { gst_object_unref(bus); }
};
using Pipeline = std::unique_ptr<GstElement, ElementDeleter>;
using Message = std::unique_ptr<GstMessage, MessageDeleter>;

std::expected<void, std::string> ensure_initialized() {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
      failure = error != nullptr ? error->message : "GStreamer could not start";
      if (error != nullptr) g_error_free(error);
    }
  });
  if (!failure.empty()) return std::unexpected(failure);
  return {};
}

Error error_of(GstMessage* message) {
  GError* error = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(message, &error, &debug);
  g_free(debug);
  Error answer{.kind = Failure::Damaged, .detail = error != nullptr ? error->message : "decoding failed"};
  if (error != nullptr) {
    if (error->domain == GST_RESOURCE_ERROR) answer.kind = Failure::Unreadable;
    if (error->domain == GST_STREAM_ERROR &&
        (error->code == GST_STREAM_ERROR_TYPE_NOT_FOUND || error->code == GST_STREAM_ERROR_WRONG_TYPE ||
         error->code == GST_STREAM_ERROR_CODEC_NOT_FOUND)) {
      answer.kind = Failure::NotAudio;
    }
    g_error_free(error);
  }
  return answer;
}

// Links decodebin's first audio stream to the converter; other streams (a cover image, a video)
// stay unlinked and are dropped.
struct Linking {
  GstElement* pipeline;
  GstElement* convert;
  std::atomic<bool> linked{false};
};

void on_pad_added(GstElement*, GstPad* pad, gpointer data) {
  auto* linking = static_cast<Linking*>(data);
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (caps == nullptr) caps = gst_pad_query_caps(pad, nullptr);
  const bool audio = caps != nullptr && gst_caps_get_size(caps) > 0 &&
                     g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "audio/");
  if (caps != nullptr) gst_caps_unref(caps);
  if (!audio || linking->linked) return;
  GstPad* sink = gst_element_get_static_pad(linking->convert, "sink");
  if (gst_pad_link(pad, sink) == GST_PAD_LINK_OK) linking->linked = true;
  gst_object_unref(sink);
}

// A file with streams but none of audio would otherwise wait for samples that never come.
void on_no_more_pads(GstElement*, gpointer data) {
  auto* linking = static_cast<Linking*>(data);
  if (linking->linked) return;
  gst_element_post_message(linking->pipeline, gst_message_new_application(GST_OBJECT(linking->pipeline),
                                                                          gst_structure_new_empty(kNoAudioMessage)));
}

Error no_audio() { return Error{.kind = Failure::NotAudio, .detail = "The file holds no audio"}; }

// Waits for the pipeline to have its first samples ready, or for why it cannot.
std::expected<void, Error> wait_for_preroll(GstBus* bus) {
  const auto kinds = static_cast<GstMessageType>(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR | GST_MESSAGE_EOS |
                                                 GST_MESSAGE_APPLICATION);
  Message message(gst_bus_timed_pop_filtered(bus, kOpenTimeout, kinds));
  if (!message)
    return std::unexpected(Error{.kind = Failure::Unreadable, .detail = "The file could not be read in time"});
  switch (GST_MESSAGE_TYPE(message.get())) {
    case GST_MESSAGE_ASYNC_DONE:
      return {};
    case GST_MESSAGE_ERROR:
      return std::unexpected(error_of(message.get()));
    case GST_MESSAGE_APPLICATION:
      return std::unexpected(no_audio());
    // An end before any sample: a stream of audio with nothing in it.
    default:
      return {};
  }
}

}  // namespace

std::expected<void, GstAudioDecoder::Error> GstAudioDecoder::decode(const std::filesystem::path& path,
                                                                    std::uint32_t sample_rate, const Opened& opened,
                                                                    const Samples& samples) {
  if (auto started = ensure_initialized(); !started) {
    return std::unexpected(Error{.kind = Failure::NotAudio, .detail = started.error()});
  }
  Pipeline pipeline(gst_pipeline_new(nullptr));
  GstElement* source = gst_element_factory_make("filesrc", nullptr);
  GstElement* decode = gst_element_factory_make("decodebin", nullptr);
  GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
  GstElement* resample = gst_element_factory_make("audioresample", nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  if (source == nullptr || decode == nullptr || convert == nullptr || resample == nullptr || sink == nullptr) {
    for (GstElement* element : {source, decode, convert, resample, sink}) {
      if (element != nullptr) gst_object_unref(gst_object_ref_sink(element));
    }
    return std::unexpected(Error{.kind = Failure::NotAudio, .detail = "GStreamer's base plugins are not installed"});
  }
  gst_bin_add_many(GST_BIN(pipeline.get()), source, decode, convert, resample, sink, nullptr);
  g_object_set(source, "location", path.c_str(), nullptr);
  GstCaps* caps =
      gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING, "interleaved",
                          "rate", G_TYPE_INT, static_cast<gint>(sample_rate), "channels", G_TYPE_INT, 1, nullptr);
  // Not at the pace of a clock: as fast as the file decodes.
  g_object_set(sink, "caps", caps, "sync", FALSE, nullptr);
  gst_caps_unref(caps);
  if (!gst_element_link(source, decode) || !gst_element_link_many(convert, resample, sink, nullptr)) {
    return std::unexpected(Error{.kind = Failure::NotAudio, .detail = "The decoding pipeline could not be built"});
  }
  Linking linking{.pipeline = pipeline.get(), .convert = convert};
  // Both handlers run on streaming threads; `linking` outlives them because the pipeline is set
  // to NULL, which joins those threads, before this function returns.
  const gulong added = g_signal_connect(decode, "pad-added", G_CALLBACK(on_pad_added), &linking);
  const gulong no_more = g_signal_connect(decode, "no-more-pads", G_CALLBACK(on_no_more_pads), &linking);
  const std::unique_ptr<GstBus, BusDeleter> bus(gst_element_get_bus(pipeline.get()));
  const auto finish = [&](std::expected<void, Error> result) {
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    g_signal_handler_disconnect(decode, added);
    g_signal_handler_disconnect(decode, no_more);
    return result;
  };

  if (gst_element_set_state(pipeline.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
    Message message(gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR));
    if (message) return finish(std::unexpected(error_of(message.get())));
    return finish(std::unexpected(Error{.kind = Failure::Unreadable, .detail = "The file could not be opened"}));
  }
  if (auto ready = wait_for_preroll(bus.get()); !ready) return finish(ready);
  if (!linking.linked) return finish(std::unexpected(no_audio()));

  gint64 duration = -1;
  std::optional<std::uint64_t> duration_ms;
  if (gst_element_query_duration(pipeline.get(), GST_FORMAT_TIME, &duration) && duration >= 0) {
    duration_ms = static_cast<std::uint64_t>(duration) / GST_MSECOND;
  }
  if (!opened(duration_ms)) return finish({});

  gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
  const auto kinds = static_cast<GstMessageType>(GST_MESSAGE_ERROR);
  for (;;) {
    if (Message message(gst_bus_pop_filtered(bus.get(), kinds)); message) {
      return finish(std::unexpected(error_of(message.get())));
    }
    std::unique_ptr<GstSample, SampleDeleter> sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink), kBusPoll));
    if (!sample) {
      if (!gst_app_sink_is_eos(GST_APP_SINK(sink))) continue;
      // An error may come with the end: a demuxer that gave up says so and ends its stream.
      if (Message message(gst_bus_pop_filtered(bus.get(), kinds)); message) {
        return finish(std::unexpected(error_of(message.get())));
      }
      return finish({});
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    GstMapInfo map;
    if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_READ)) continue;
    const std::span<const std::int16_t> block(reinterpret_cast<const std::int16_t*>(map.data),
                                              map.size / sizeof(std::int16_t));
    const bool more = samples(block);
    gst_buffer_unmap(buffer, &map);
    if (!more) return finish({});
  }
}

}  // namespace platform

std::unique_ptr<library::AudioDecoder> make_audio_decoder() { return std::make_unique<platform::GstAudioDecoder>(); }

}  // namespace corvana
