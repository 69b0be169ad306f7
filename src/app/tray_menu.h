#pragma once

#include <string_view>
#include <vector>

#include "shell/shell_api.h"

namespace corvana::app {

inline constexpr const char* kToggleWindowItem = "toggle_window";
inline constexpr const char* kQuitItem = "quit";

// The tray menu, in its order: "Show/Hide" above "Quit Corvana".
std::vector<shell::MenuItem> tray_menu_items();

enum class TrayAction { None, ToggleWindow, Quit };

// What a chosen menu item does.
TrayAction action_for_menu_item(std::string_view item_id);
// What a click on the tray icon does: a left click toggles the window, a middle click nothing.
TrayAction action_for_tray_event(const shell::TrayEvent& event);

// Hides a visible window; shows and focuses one that is not visible or whose visibility cannot be
// read. Failures are ignored: there is no one to tell.
void toggle_main_window(shell::Application& application);

}  // namespace corvana::app
