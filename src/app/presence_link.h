#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/desktop_presence.h"

namespace corvana::app {

// The way from the recorder's threads and the command worker to the DesktopPresence on the main
// loop. It holds the presence weakly: a task that arrives once the presence is gone does nothing.
class PresenceLink {
 public:
  // Main thread.
  void attach(const std::shared_ptr<DesktopPresence>& presence);

  // Any thread: runs `task` with the presence on the main loop.
  void post(std::function<void(DesktopPresence&)> task);
  // Any thread: the recorder's events. The levels, twenty a second, go on only when the
  // microphone's silence begins or ends.
  void recorder_event(std::string_view name, const nlohmann::ordered_json& payload);
  // Any thread: a start answered now, or a stop.
  void recording_started();
  void recording_stopped();

 private:
  std::mutex mutex_;
  std::weak_ptr<DesktopPresence> presence_;
  std::atomic<bool> microphone_silent_{false};
};

}  // namespace corvana::app
