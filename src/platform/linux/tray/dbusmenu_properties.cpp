/*
 * Turns a menu item into its label, enabled and visible properties; the text "a_b" gives the label
 * "a__b".
 */
#include "platform/linux/tray/dbusmenu_properties.h"

namespace corvana::platform {

DbusmenuProperties dbusmenu_properties(const shell::MenuItem& item) {
  std::string label;
  for (const char c : item.text) {
    if (c == '_') label.push_back('_');
    label.push_back(c);
  }
  return {{"label", label}, {"enabled", item.enabled}, {"visible", true}};
}

}  // namespace corvana::platform
