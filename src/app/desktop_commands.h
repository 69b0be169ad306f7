#pragma once

#include <vector>

#include "app/desktop_requests.h"
#include "app/presence_link.h"
#include "shell/ipc/command_table.h"

namespace corvana::app {

// The page's side of the desktop around it:
// - `take_desktop_request` answers the request that waits for the page (request_name) and forgets
//   it, or null;
// - `report_to_desktop {kind, text}` tells of a summary: "notes_ready" with the meeting's title,
//   "summary_failed" with the failure's message; answers null.
std::vector<shell::Command> desktop_commands(DesktopRequests& requests, PresenceLink& link);

// The recording commands tell the presence of each start and stop they answered.
void watch_recording_commands(std::vector<shell::Command>& commands, PresenceLink& link);

}  // namespace corvana::app
