#pragma once

#include <libdbusmenu-glib/server.h>

#include <functional>
#include <string_view>
#include <vector>

#include "platform/linux/glib_ptr.h"
#include "shell/shell_api.h"

namespace corvana::platform {

// The tray menu served over com.canonical.dbusmenu, for hosts that draw the item's menu themselves.
class DbusmenuExporter {
 public:
  // The object path the StatusNotifierItem names as its menu.
  static constexpr const char* kPath = "/MenuBar";

  // `chosen` receives the id of an item the host's menu activated.
  explicit DbusmenuExporter(std::function<void(std::string_view item_id)> chosen);
  DbusmenuExporter(const DbusmenuExporter&) = delete;
  DbusmenuExporter& operator=(const DbusmenuExporter&) = delete;

  // Replaces the menu's items, in their order; hosts hear LayoutUpdated.
  void set_items(const std::vector<shell::MenuItem>& items);
  // New texts and states for the same items in the same order; hosts hear ItemsPropertiesUpdated.
  void update_items(const std::vector<shell::MenuItem>& items);

 private:
  std::function<void(std::string_view)> chosen_;
  GRefPtr<DbusmenuServer> server_;
  std::vector<DbusmenuMenuitem*> exported_;  // owned by the server's tree
};

}  // namespace corvana::platform
