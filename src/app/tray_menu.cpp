#include "app/tray_menu.h"

#include "app/identity.h"

namespace corvana::app {

std::vector<shell::MenuItem> tray_menu_items() {
  return {{kToggleWindowItem, "Show/Hide", true}, {kQuitItem, "Quit Corvana", true}};
}

TrayAction action_for_menu_item(std::string_view item_id) {
  if (item_id == kToggleWindowItem) return TrayAction::ToggleWindow;
  if (item_id == kQuitItem) return TrayAction::Quit;
  return TrayAction::None;
}

TrayAction action_for_tray_event(const shell::TrayEvent& event) {
  return event.button == shell::MouseButton::Left ? TrayAction::ToggleWindow : TrayAction::None;
}

void toggle_main_window(shell::Application& application) {
  shell::Window* window = application.window(kMainWindowLabel);
  if (window == nullptr) return;
  if (window->is_visible().value_or(false)) {
    (void)window->hide();
  } else {
    (void)window->show();
    (void)window->set_focus();
  }
}

}  // namespace corvana::app
