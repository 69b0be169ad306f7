#pragma once

#include <functional>
#include <mutex>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace corvana::recorder {

// Sent when a capture ends on its own, never after a stop: {"path": the file, complete up to that
// moment, "error": why it ended}.
inline constexpr std::string_view kRecordingEndedEvent = "recording_ended";
// Sent while the microphone's stream is gone and the recorder waits for it to return: {"path",
// "message": a text beginning kRecordingInterruptedPrefix}.
inline constexpr std::string_view kRecordingInterruptedEvent = "recording_interrupted";
inline constexpr std::string_view kRecordingInterruptedPrefix = "Recording interrupted: ";
// Sent when the stream is back after an interruption: {"path"}.
inline constexpr std::string_view kRecordingResumedEvent = "recording_resumed";
// Sent when the recording goes on from another input than the one that went away: {"path",
// "device": the device's name}.
inline constexpr std::string_view kRecordingDeviceSwitchedEvent = "recording_device_switched";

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

}  // namespace corvana::recorder
