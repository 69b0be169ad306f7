#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/desktop_requests.h"
#include "app/tray_menu.h"
#include "shell/shell_api.h"

namespace corvana::app {

// What the desktop shows of the program beside its window: the tray icon's look, tooltip and menu
// while a recording runs or not, and the notifications of what happened while the user looked
// elsewhere. Driven by the recorder (a start or stop answered, the capture's events) and by the
// page's reports of its summaries; everything here runs on the main thread.
class DesktopPresence : public std::enable_shared_from_this<DesktopPresence> {
 public:
  using Clock = std::chrono::steady_clock;
  struct Hooks {
    // Tells the page a request waits for it.
    std::function<void()> nudge_page;
    // Ends the program as "Quit Corvana" does.
    std::function<void()> quit;
  };

  DesktopPresence(shell::Application& application, DesktopRequests& requests, Hooks hooks, bool has_notes);
  DesktopPresence(const DesktopPresence&) = delete;
  DesktopPresence& operator=(const DesktopPresence&) = delete;

  // Shows the menu and the idle look; call once the tray is wired.
  void start();
  // A recording's file began at `at`.
  void recording_started(Clock::time_point at);
  void recording_stopped();
  void recorder_event(std::string_view name, const nlohmann::ordered_json& payload);
  void microphone_silent(bool silent);
  // The page's summary is in (kind "notes_ready", the title) or failed ("summary_failed", why).
  void page_report(std::string_view kind, std::string_view text);
  // Hands a request to the page; those about notes bring the window up for them.
  void request(DesktopRequest request);
  // What closing the window does: hidden while recording where a tray icon shows it, a question
  // first where none does, closed otherwise.
  shell::CloseAnswer close_request();

  bool recording() const { return started_.has_value(); }
  TrayMenuState menu_state() const;

 private:
  void refresh();
  void schedule_tick();
  void notify(const shell::Notification& notification);
  bool user_looks_at_window();

  shell::Application& application_;
  DesktopRequests& requests_;
  Hooks hooks_;
  bool has_notes_ = false;
  std::optional<Clock::time_point> started_;
  // Each recording's ticks carry its number; a tick of an earlier one does nothing.
  unsigned recording_number_ = 0;
};

}  // namespace corvana::app
