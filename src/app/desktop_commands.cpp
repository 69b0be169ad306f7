/*
 * Gives the page its two desktop commands and lets the recording commands report to the presence.
 * A request is taken from DesktopRequests, while the page's reports and the recording starts and
 * stops go out through the PresenceLink. The handlers hold both by reference, so these must
 * outlive the command table.
 */
#include "app/desktop_commands.h"

#include "base/try.h"

namespace corvana::app {

std::vector<shell::Command> desktop_commands(DesktopRequests& requests, PresenceLink& link) {
  return {
      shell::declared("take_desktop_request", shell::RunsOn::MainThread, {},
                      [&requests](const shell::Arguments&) -> shell::Reply {
                        const auto request = requests.take();
                        return request ? shell::Json(std::string(request_name(*request))).dump() : "null";
                      }),
      shell::declared("report_to_desktop", shell::RunsOn::MainThread,
                      {{"kind", shell::ArgType::Text}, {"text", shell::ArgType::Text}},
                      [&link](const shell::Arguments& args) -> shell::Reply {
                        CORVANA_TRY(auto kind, args.text("kind"));
                        // Checked here because page_report silently ignores a kind it does not
                        // know.
                        if (kind != "notes_ready" && kind != "summary_failed") {
                          return std::unexpected(args.invalid("kind", "\"notes_ready\" or \"summary_failed\""));
                        }
                        CORVANA_TRY(auto text, args.text("text"));
                        // The closure owns copies of both texts, as page_report takes only views
                        // and args may be gone by then.
                        link.post([kind = kind, text = text](DesktopPresence& presence) {
                          presence.page_report(kind, text);
                        });
                        return "null";
                      }),
  };
}

void watch_recording_commands(std::vector<shell::Command>& commands, PresenceLink& link) {
  for (auto& command : commands) {
    if (command.name == "start_recording") {
      command.run = [run = std::move(command.run), &link](const shell::Arguments& args) {
        auto reply = run(args);
        // A refused start, such as one during a running recording, must not restart the shown
        // time.
        if (reply) link.recording_started();
        return reply;
      };
    } else if (command.name == "stop_recording") {
      // A stop that failed ended the recording all the same.
      command.run = [run = std::move(command.run), &link](const shell::Arguments& args) {
        auto reply = run(args);
        link.recording_stopped();
        return reply;
      };
    }
  }
}

}  // namespace corvana::app
