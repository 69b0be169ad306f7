#pragma once

#include <glib-object.h>

#include <string>

namespace corvana::platform {

// Both menus, the one exported over D-Bus and the GTK one of the XEmbed icon, carry each item's id
// on the item itself, so that a click names the item whatever the menu has become since.
inline constexpr const char* kMenuItemIdKey = "corvana-item-id";

inline void set_menu_item_id(gpointer item, const std::string& id) {
  g_object_set_data_full(G_OBJECT(item), kMenuItemIdKey, g_strdup(id.c_str()), g_free);
}

inline const char* menu_item_id(gpointer item) {
  return static_cast<const char*>(g_object_get_data(G_OBJECT(item), kMenuItemIdKey));
}

}  // namespace corvana::platform
