#pragma once

#include <functional>
#include <mutex>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace corvana {

// Sent when a capture ends on its own, never after a stop: {"path": the file, complete up to that
// moment, "error": why it ended}.
inline constexpr std::string_view kRecordingEndedEvent = "recording_ended";

// Where the recorder's events go. Start-up connects the page's event channel; until then, and in
// tools without a page, events go nowhere. The capture thread and the audio callback thread emit,
// so connecting and emitting may happen on any thread.
class RecorderEvents {
 public:
  using Sink = std::function<void(std::string_view name, nlohmann::ordered_json payload)>;

  void connect(Sink sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
  }

  void emit(std::string_view name, nlohmann::ordered_json payload) const {
    std::lock_guard lock(mutex_);
    if (sink_) sink_(name, std::move(payload));
  }

 private:
  mutable std::mutex mutex_;
  Sink sink_;
};

}  // namespace corvana
