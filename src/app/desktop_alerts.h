#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/shell_api.h"

namespace corvana::app {

inline constexpr const char* kOpenAction = "open";
inline constexpr const char* kRetryAction = "retry";

// The notification for one of the recorder's events, or none for an event the user need not hear
// of (the levels, the computer's audio coming back).
std::optional<shell::Notification> alert_for_recorder_event(std::string_view name,
                                                            const nlohmann::ordered_json& payload);
// The microphone has stayed silent for a while in the running recording.
shell::Notification microphone_silent_alert();
// The page's summary came back: the meeting's title, with a button that opens the notes.
shell::Notification notes_ready_alert(std::string_view title);
// The page's summary failed: its message, with a button that tries again.
shell::Notification summary_failed_alert(std::string_view message);
// The window was closed while recording and only hidden.
shell::Notification still_recording_alert();

}  // namespace corvana::app
