/*
 * Serves the tray menu as a tree of Dbusmenu items. set_items builds a new tree and hands it to
 * the server; update_items rewrites the properties of the existing items. A host's click arrives
 * as the item's activation signal and goes to chosen_ with the id stored on that item.
 */
#include "platform/linux/tray/dbusmenu_exporter.h"

#include "platform/linux/tray/dbusmenu_properties.h"
#include "platform/linux/tray/menu_item_id.h"

namespace corvana::platform {
namespace {

// One item's properties as hosts read them.
void apply(DbusmenuMenuitem* exported, const shell::MenuItem& item) {
  for (const auto& [key, value] : dbusmenu_properties(item)) {
    if (const auto* text = std::get_if<std::string>(&value)) {
      dbusmenu_menuitem_property_set(exported, key.c_str(), text->c_str());
    } else {
      dbusmenu_menuitem_property_set_bool(exported, key.c_str(), std::get<bool>(value));
    }
  }
}

}  // namespace

DbusmenuExporter::DbusmenuExporter(std::function<void(std::string_view item_id)> chosen)
    : chosen_(std::move(chosen)), server_(GRefPtr<DbusmenuServer>::adopt(dbusmenu_server_new(kPath))) {}

void DbusmenuExporter::set_items(const std::vector<shell::MenuItem>& items) {
  auto root = GRefPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
  // These are bare pointers into the old tree, which is released when the new root replaces it.
  // The new ones stay valid after the loop because the root holds a reference to each child.
  exported_.clear();
  for (const auto& item : items) {
    auto exported = GRefPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
    apply(exported.get(), item);
    exported_.push_back(exported.get());
    set_menu_item_id(exported.get(), item.id);
    // The items live in the server's tree, which this object owns: they never outlive it.
    g_signal_connect(exported.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                     G_CALLBACK(+[](DbusmenuMenuitem* widget, guint, gpointer self) {
                       auto* me = static_cast<DbusmenuExporter*>(self);
                       if (me->chosen_) me->chosen_(menu_item_id(widget));
                     }),
                     this);
    dbusmenu_menuitem_child_append(root.get(), exported.get());
  }
  // Set last, so that hosts get the finished tree in one change.
  dbusmenu_server_set_root(server_.get(), root.get());
}

void DbusmenuExporter::update_items(const std::vector<shell::MenuItem>& items) {
  // Only the counts are compared: with 3 exported items, a list of 4 rebuilds the tree, while
  // another list of 3 is written over the old items, which keep the ids they were given in
  // set_items.
  if (items.size() != exported_.size()) return set_items(items);
  for (std::size_t i = 0; i < items.size(); ++i) apply(exported_[i], items[i]);
}

}  // namespace corvana::platform
