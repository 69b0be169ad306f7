/*
 * Keeps the tray in step with the recording and notifies the user of what happens while the window
 * is out of sight or focus. A start sets started_, redraws the tray and begins a chain of
 * one-second ticks; a stop clears it and ends the chain. Requests from the menu or a
 * notification's button are stored for the page, which is then nudged. The object must be owned by
 * a shared_ptr, since its delayed callbacks hold only weak references and do nothing without an
 * owner.
 */
#include "app/desktop_presence.h"

#include "app/desktop_alerts.h"
#include "app/identity.h"

namespace corvana::app {
namespace {

long long whole_seconds(DesktopPresence::Clock::duration elapsed) {
  return std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
}

}  // namespace

DesktopPresence::DesktopPresence(shell::Application& application, DesktopRequests& requests, Hooks hooks,
                                 bool has_notes)
    : application_(application), requests_(requests), hooks_(std::move(hooks)), has_notes_(has_notes) {}

void DesktopPresence::start() { refresh(); }

TrayMenuState DesktopPresence::menu_state() const {
  return {.recording = started_.has_value(),
          .elapsed_seconds = started_ ? whole_seconds(Clock::now() - *started_) : 0,
          .has_notes = has_notes_};
}

void DesktopPresence::refresh() {
  shell::Tray* tray = application_.tray(kTrayId);
  if (tray == nullptr) return;
  const TrayMenuState state = menu_state();
  tray->set_look(state.recording ? shell::TrayLook::Recording : shell::TrayLook::Idle, tray_tooltip(state));
  (void)tray->set_menu(tray_menu_items(state));
}

void DesktopPresence::recording_started(Clock::time_point at) {
  started_ = at;
  // A start without a stop before it also ends the older tick chain here, so only one runs.
  ++recording_number_;
  refresh();
  schedule_tick();
}

void DesktopPresence::recording_stopped() {
  // A stop can be reported twice, by the stop command and by the recording_ended event; the second
  // changes nothing.
  if (!started_) return;
  started_.reset();
  ++recording_number_;
  refresh();
}

void DesktopPresence::schedule_tick() {
  if (!started_) return;
  // At the next whole second of the recording, so the shown time turns with the file's.
  const auto elapsed = Clock::now() - *started_;
  const auto next = std::chrono::seconds(whole_seconds(elapsed) + 1);
  // At 4.3 s elapsed the next second is 5 and the wait 700 ms. Rounding up keeps the tick from
  // firing just before the second turns and showing the old time again.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - elapsed);
  application_.post_after(static_cast<unsigned>(wait.count()), [weak = weak_from_this(), number = recording_number_] {
    const auto me = weak.lock();
    if (!me || me->recording_number_ != number) return;
    me->refresh();
    me->schedule_tick();
  });
}

void DesktopPresence::recorder_event(std::string_view name, const nlohmann::ordered_json& payload) {
  if (name == "recording_ended") recording_stopped();
  if (auto alert = alert_for_recorder_event(name, payload)) notify(*alert);
}

void DesktopPresence::microphone_silent(bool silent) {
  // Silence reported after the recording has ended is ignored.
  if (silent && started_) notify(microphone_silent_alert());
}

void DesktopPresence::page_report(std::string_view kind, std::string_view text) {
  if (kind == "notes_ready") {
    if (!has_notes_) {
      has_notes_ = true;
      refresh();
    }
    notify(notes_ready_alert(text));
  } else if (kind == "summary_failed") {
    notify(summary_failed_alert(text));
  }
}

void DesktopPresence::request(DesktopRequest request) {
  if (request == DesktopRequest::OpenLastNotes || request == DesktopRequest::RetrySummary)
    show_main_window(application_);
  // Stored before the nudge, so a page that asks at once finds it.
  requests_.put(request);
  if (hooks_.nudge_page) hooks_.nudge_page();
}

shell::CloseAnswer DesktopPresence::close_request() {
  if (!started_) return shell::CloseAnswer::Close;
  shell::Tray* tray = application_.tray(kTrayId);
  // Hiding is allowed only with a visible tray icon; otherwise the user would have no way back to
  // the window.
  if (tray != nullptr && tray->shown()) {
    // Shown directly, as notify would drop it while the window being closed is still visible and
    // focused.
    application_.notifier().show(still_recording_alert(), {});
    return shell::CloseAnswer::Hide;
  }
  shell::Window* window = application_.window(kMainWindowLabel);
  if (window == nullptr) return shell::CloseAnswer::Close;
  window->ask("Stop the recording and quit Corvana?",
              "A recording is running. Quitting stops it; what was recorded so far stays in the recordings folder.",
              "_Stop and Quit", [weak = weak_from_this()](bool accepted) {
                const auto me = weak.lock();
                if (me && accepted && me->hooks_.quit) me->hooks_.quit();
              });
  // The window stays until the question is answered; only an accepted one quits.
  return shell::CloseAnswer::Keep;
}

bool DesktopPresence::user_looks_at_window() {
  shell::Window* window = application_.window(kMainWindowLabel);
  // A visibility that cannot be read counts as hidden, so the notification is shown rather than
  // lost.
  return window != nullptr && window->is_visible().value_or(false) && window->is_focused();
}

void DesktopPresence::notify(const shell::Notification& notification) {
  if (user_looks_at_window()) return;
  application_.notifier().show(notification, [weak = weak_from_this()](std::string_view action) {
    const auto me = weak.lock();
    if (!me) return;
    if (action == kOpenAction) me->request(DesktopRequest::OpenLastNotes);
    if (action == kRetryAction) me->request(DesktopRequest::RetrySummary);
  });
}

}  // namespace corvana::app
