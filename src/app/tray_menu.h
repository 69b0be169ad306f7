#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/shell_api.h"

namespace corvana::app {

inline constexpr const char* kToggleRecordingItem = "toggle_recording";
inline constexpr const char* kOpenLastNotesItem = "open_last_notes";
inline constexpr const char* kCopyConsentMessageItem = "copy_consent_message";
inline constexpr const char* kToggleWindowItem = "toggle_window";
inline constexpr const char* kQuitItem = "quit";

// The tray menu's two lasting items, in their order: "Show/Hide" above "Quit Corvana".
std::vector<shell::MenuItem> tray_menu_items();

// What the tray tells of: a recording and how long its file is, and whether notes are there to open.
struct TrayMenuState {
  bool recording = false;
  long long elapsed_seconds = 0;
  bool has_notes = false;
};

// The whole menu: the recording's item, "Copy Consent Message" while recording, "Open Last Notes"
// when there are notes, then the two lasting items.
std::vector<shell::MenuItem> tray_menu_items(const TrayMenuState& state);
// The icon's tooltip: the product's while idle, the running time while recording.
std::string tray_tooltip(const TrayMenuState& state);
// Minutes with at least two digits, a colon, two digits of seconds: 75 s is 01:15, 6000 s 100:00.
std::string format_elapsed(long long seconds);

enum class TrayAction { None, ToggleWindow, Quit, ToggleRecording, OpenLastNotes, CopyConsentMessage };

// What a chosen menu item does.
TrayAction action_for_menu_item(std::string_view item_id);
// What a click on the tray icon does: a left click toggles the window, a middle click the recording.
TrayAction action_for_tray_event(const shell::TrayEvent& event);

// Hides a visible window; shows and focuses one that is not visible or whose visibility cannot be
// read. Failures are ignored: there is no one to tell.
void toggle_main_window(shell::Application& application);
// Brings the window up and focuses it, next to the tray icon when the host said where that is.
void show_main_window(shell::Application& application);

}  // namespace corvana::app
