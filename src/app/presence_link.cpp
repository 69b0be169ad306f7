/*
 * Carries recorder events from the thread that raises them to the main loop, where the presence is
 * used. The recording calls and the forwarded events all go through post, which looks the presence
 * up again when the task runs.
 */
#include "app/presence_link.h"

#include "platform/shell_platform.h"

namespace corvana::app {

void PresenceLink::attach(const std::shared_ptr<DesktopPresence>& presence) {
  std::lock_guard lock(mutex_);
  presence_ = presence;
}

void PresenceLink::post(std::function<void(DesktopPresence&)> task) {
  std::weak_ptr<DesktopPresence> presence;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock and used outside it, so the mutex is not held while the task is
    // queued.
    presence = presence_;
  }
  platform::post_to_main_loop([presence = std::move(presence), task = std::move(task)] {
    // The locked pointer keeps the presence alive until the task has returned.
    if (const auto target = presence.lock()) task(*target);
  });
}

void PresenceLink::recorder_event(std::string_view name, const nlohmann::ordered_json& payload) {
  if (name == "audio_levels") {
    const auto silent = payload.find("microphone_silent");
    // A missing or non-boolean field counts as not silent.
    const bool now = silent != payload.end() && silent->is_boolean() && silent->get<bool>();
    // exchange answers the previous value: levels of false, true, true, false post two tasks, one
    // for each change.
    if (microphone_silent_.exchange(now) != now)
      post([now](DesktopPresence& presence) { presence.microphone_silent(now); });
    return;
  }
  if (name == "recording_preparation") return;
  // The name is copied into a string because the view may be gone by the time the task runs.
  post([name = std::string(name), payload](DesktopPresence& presence) { presence.recorder_event(name, payload); });
}

void PresenceLink::recording_started() {
  // Each recording begins as not silent, so a microphone silent from the outset is reported even
  // if the last recording ended in silence.
  microphone_silent_.store(false);
  // The time is taken here and not in the task, so a busy main loop does not shift the start.
  post([at = DesktopPresence::Clock::now()](DesktopPresence& presence) { presence.recording_started(at); });
}

void PresenceLink::recording_stopped() {
  post([](DesktopPresence& presence) { presence.recording_stopped(); });
}

}  // namespace corvana::app
