/*
 * Turns recorder events and other happenings into the notifications the desktop shows. Each has a
 * kind, a summary and a body, and two also carry an action with its button label. DesktopPresence
 * shows them and acts on the button pressed.
 */
#include "app/desktop_alerts.h"

namespace corvana::app {
namespace {

// A missing member or one of another type reads as empty, so a malformed payload still gives a
// notice, with its body or device name left empty.
std::string text_member(const nlohmann::ordered_json& payload, const char* key) {
  const auto member = payload.find(key);
  return member != payload.end() && member->is_string() ? member->get<std::string>() : std::string();
}

// The last two fields, action and button label, stay empty, so these notices offer no button.
shell::Notification notice(std::string kind, std::string summary, std::string body) {
  return {std::move(kind), std::move(summary), std::move(body), {}, {}};
}

}  // namespace

std::optional<shell::Notification> alert_for_recorder_event(std::string_view name,
                                                            const nlohmann::ordered_json& payload) {
  // An interruption and its end share a kind, so the end replaces the interruption's notice.
  if (name == "recording_ended") {
    return notice("recording_ended", "Recording stopped", text_member(payload, "error"));
  }
  if (name == "recording_interrupted") {
    return notice("recording_input", "Recording interrupted", text_member(payload, "message"));
  }
  if (name == "recording_resumed") {
    return notice("recording_input", "Recording resumed",
                  "The input is back; the time it was away is kept as silence.");
  }
  if (name == "recording_device_switched") {
    return notice("recording_device", "Recording from another input",
                  "The recording goes on from " + text_member(payload, "device") + ".");
  }
  if (name == "system_audio_warning") {
    const std::string text = text_member(payload, "text");
    // Unlike the events above, this one is dropped without a text.
    if (text.empty()) return std::nullopt;
    return notice("computer_audio", "Computer audio is not recorded", text);
  }
  return std::nullopt;
}

shell::Notification microphone_silent_alert() {
  return notice("microphone_silent", "No sound from the microphone", "Check the input device in Settings.");
}

shell::Notification notes_ready_alert(std::string_view title) {
  // DesktopPresence::notify compares the action with this same constant, so the two must stay in
  // step.
  return {"notes_ready", "Notes ready", std::string(title), kOpenAction, "Open"};
}

shell::Notification summary_failed_alert(std::string_view message) {
  return {"summary_failed", "Summary failed", std::string(message), kRetryAction, "Retry"};
}

shell::Notification still_recording_alert() {
  return notice("window_hidden", "Corvana is still recording",
                "The window was hidden, not closed. Stop the recording from the tray icon.");
}

}  // namespace corvana::app
