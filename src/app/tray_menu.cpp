/*
 * Turns the recording state into the tray's menu and tooltip, and turns menu choices and clicks
 * back into actions. The item ids tie the two directions together: an id put into the menu has to
 * be recognised by action_for_menu_item. The window helpers then carry out the showing and hiding.
 */
#include "app/tray_menu.h"

#include <fmt/format.h>

#include "app/identity.h"

namespace corvana::app {

std::vector<shell::MenuItem> tray_menu_items() {
  return {{kToggleWindowItem, "Show/Hide", true}, {kQuitItem, "Quit Corvana", true}};
}

std::string format_elapsed(long long seconds) {
  // Without this, a negative count would give negative minutes and seconds; it shows as 00:00
  // instead.
  if (seconds < 0) seconds = 0;
  return fmt::format("{:02}:{:02}", seconds / 60, seconds % 60);
}

// The elapsed time is part of the label, so the menu has to be built again for it to advance: 125
// s reads "Stop Recording – 02:05".
std::vector<shell::MenuItem> tray_menu_items(const TrayMenuState& state) {
  std::vector<shell::MenuItem> items{
      {kToggleRecordingItem,
       state.recording ? "Stop Recording \u2013 " + format_elapsed(state.elapsed_seconds) : "Start Recording", true}};
  // Beside the Stop item, where the user looks once the call has begun and the others should be told.
  if (state.recording) items.push_back({kCopyConsentMessageItem, "Copy Consent Message", true});
  if (state.has_notes) items.push_back({kOpenLastNotesItem, "Open Last Notes", true});
  // The lasting items go last. Recording with notes present gives five items, idle without notes
  // three.
  for (auto& item : tray_menu_items()) items.push_back(std::move(item));
  return items;
}

std::string tray_tooltip(const TrayMenuState& state) {
  return state.recording ? "Recording \u2013 " + format_elapsed(state.elapsed_seconds) : kTrayTooltip;
}

TrayAction action_for_menu_item(std::string_view item_id) {
  if (item_id == kToggleWindowItem) return TrayAction::ToggleWindow;
  if (item_id == kQuitItem) return TrayAction::Quit;
  if (item_id == kToggleRecordingItem) return TrayAction::ToggleRecording;
  if (item_id == kOpenLastNotesItem) return TrayAction::OpenLastNotes;
  if (item_id == kCopyConsentMessageItem) return TrayAction::CopyConsentMessage;
  // An unknown id ends here as None, which the menu handler ignores.
  return TrayAction::None;
}

TrayAction action_for_tray_event(const shell::TrayEvent& event) {
  // Only the left button is tested, so a click with a different button toggles the recording.
  return event.button == shell::MouseButton::Left ? TrayAction::ToggleWindow : TrayAction::ToggleRecording;
}

void toggle_main_window(shell::Application& application) {
  shell::Window* window = application.window(kMainWindowLabel);
  if (window == nullptr) return;
  // Visibility that cannot be read counts as hidden, so in doubt the window is shown.
  if (window->is_visible().value_or(false)) {
    (void)window->hide();
  } else {
    (void)window->show();
    (void)window->set_focus();
  }
}

void show_main_window(shell::Application& application) {
  shell::Window* window = application.window(kMainWindowLabel);
  if (window == nullptr) return;
  (void)window->show();
  (void)window->set_focus();
}

}  // namespace corvana::app
