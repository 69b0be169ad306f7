#pragma once

#include <pulse/pulseaudio.h>

#include <expected>
#include <memory>
#include <string>
#include <array>
#include <cstddef>

#include "recorder/audio_backend.h"
#include "platform/linux/pulse/pulse_connection.h"

namespace corvana::pulse {

// A record stream on a connection of its own, so that its callbacks never wait behind device
// queries. Connected corked when built; start() uncorks it. Never moved to another source: when its
// source vanishes the stream fails and the error callback says so.
class PulseInputStream final : public recorder::InputStream {
 public:
  static std::expected<std::unique_ptr<PulseInputStream>, std::string> open(const std::string& source_name,
                                                                            const recorder::InputConfig& config,
                                                                            recorder::DataCallback on_data,
                                                                            recorder::ErrorCallback on_error);
  PulseInputStream(const PulseInputStream&) = delete;
  PulseInputStream& operator=(const PulseInputStream&) = delete;
  ~PulseInputStream() override;

  std::expected<void, std::string> start() override;

 private:
  PulseInputStream(std::unique_ptr<Connection> connection, const recorder::InputConfig& config,
                   recorder::DataCallback on_data, recorder::ErrorCallback on_error);

  static void on_state(pa_stream* stream, void* self);
  static void on_readable(pa_stream* stream, size_t, void* self);
  static void on_corked(pa_stream*, int success, void* self);
  void deliver(const void* data, std::size_t bytes);

  std::unique_ptr<Connection> connection_;
  StreamPtr stream_;
  recorder::SampleFormat format_;
  std::size_t channels_;
  recorder::DataCallback on_data_;
  recorder::ErrorCallback on_error_;
  bool ready_ = false;           // loop thread only, or under the loop's lock
  bool error_reported_ = false;  // likewise
  int cork_success_ = 0;
  // Fragments whose address does not suit the sample type are copied here first; sized when the
  // stream is built so that the audio thread never allocates.
  alignas(std::max_align_t) std::array<std::byte, 65536> scratch_{};
};

}  // namespace corvana::pulse
