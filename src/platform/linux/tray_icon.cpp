/*
 * Speaks the StatusNotifierItem protocol over the session bus itself and falls back to a
 * GtkStatusIcon while no watcher holds the item. start_item() exports the object and watches the
 * watcher's name; each new owner is sent a registration by on_watcher_appeared(), and the answer
 * in on_registered() hides or shows the fallback. Hosts read the item through on_get_property()
 * and send clicks to on_method_call(), which share left_click() and popup_menu() with the
 * fallback's signals. set_menu() builds a GTK menu and, when there is a menu server, a dbusmenu
 * tree from the same items, both reporting to menu_event_.
 */
#include "platform/linux/tray_icon.h"

#include <unistd.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>

#include "log/logging.h"
#include "platform/linux/dbusmenu_properties.h"
#include "shell/brotli_text.h"

namespace corvana::platform {
namespace {

// The StatusNotifierItem protocol's names, each written once.
constexpr const char* kItemPath = "/StatusNotifierItem";
// Used for the dbusmenu server and for the item's Menu property; a host finds the menu because the
// two agree.
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr const char* kRegisterMethod = "RegisterStatusNotifierItem";
// The key under which GTK entries and exported menu items alike carry their item's id.
constexpr const char* kItemId = "corvana-item-id";

// GDBus dispatches by this description, so a name missing here does not reach the callbacks. Each
// property listed has its branch in on_get_property() and each method its name in
// on_method_call(); an addition needs both places.
constexpr const char* kItemXml = R"XML(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

// Answers an empty pointer for a null file, a failed decompression or an unreadable image. The
// tray then runs without a picture instead of failing.
GRefPtr<GdkPixbuf> load_png(const shell::EmbeddedFile* file) {
  if (file == nullptr) return {};
  auto bytes = shell::decompress(*file);
  if (!bytes) {
    log::shell().error("{}", bytes.error());
    return {};
  }
  auto loader = GRefPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
  GUniqueOutPtr<GError> error;
  // The close can still fail after a good write, because it is what tells the loader that no more
  // data will come.
  if (!gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes->data()), bytes->size(),
                               error.out()) ||
      !gdk_pixbuf_loader_close(loader.get(), error.out())) {
    log::shell().error("Tray image unreadable: {}", error ? error->message : "");
    return {};
  }
  // The loader keeps the reference it holds, so the pixbuf is wrapped without adopt(), unlike the
  // loader itself.
  return GRefPtr<GdkPixbuf>(gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

}  // namespace

TrayIcon::TrayIcon(const shell::AppIdentity& identity, const shell::TraySettings& settings,
                   std::function<void(std::string_view)> menu_event)
    : identifier_(identity.identifier),
      title_(identity.product_name),
      tooltip_(settings.tooltip),
      icon_name_("corvana-tray"),
      menu_on_left_click_(settings.menu_on_left_click),
      pixbuf_(load_png(settings.icon)),
      cancellable_(GRefPtr<GCancellable>::adopt(g_cancellable_new())),
      menu_event_(std::move(menu_event)) {
  // Done before the item is exported, since a host may ask for IconName and IconThemePath as soon
  // as it knows the item.
  write_icon_file();
  GUniqueOutPtr<GError> error;
  auto connection = GRefPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable_.get(), error.out()));
  if (!connection) {
    log::shell().warn("No session bus for the tray item ({}); using the XEmbed tray", error ? error->message : "");
    // Without a bus start_item() does not run: the ids stay 0 and there is no menu server, which
    // the destructor and set_menu() check for.
    show_fallback(true);
    return;
  }
  start_item(connection.get());
}

TrayIcon::~TrayIcon() {
  // Cancelled first: a registration still under way then ends as cancelled, and on_registered()
  // returns without touching this object.
  g_cancellable_cancel(cancellable_.get());
  // The ids are 0 when there was no bus or the export failed, and there is then nothing to undo.
  // Both callbacks registered here hold a bare pointer to this object.
  if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
  if (object_id_ != 0) g_dbus_connection_unregister_object(connection_.get(), object_id_);
  if (fallback_) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(fallback_.get(), FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  if (menu_ != nullptr) {
    // Destroying takes the menu down and drops GTK's references; the unref then gives back the one
    // set_menu() took by sinking it.
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
  if (!icon_directory_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(icon_directory_, ignored);
  }
}

void TrayIcon::write_icon_file() {
  // Hosts that draw the item from IconName find the image here; the rest use IconPixmap.
  if (!pixbuf_) return;
  // The process id keeps instances apart: identifier app in process 4242 writes to app-4242, and
  // removes just that at destruction.
  icon_directory_ = fmt::format("{}/{}-{}", g_get_user_runtime_dir(), identifier_, getpid());
  std::error_code error;
  std::filesystem::create_directories(icon_directory_, error);
  const std::string path = fmt::format("{}/{}.png", icon_directory_, icon_name_);
  if (error || !gdk_pixbuf_save(pixbuf_.get(), path.c_str(), "png", nullptr, nullptr)) {
    log::shell().warn("Could not write the tray image to {}", icon_directory_);
    // Cleared, the name makes IconName and IconThemePath answer empty, so hosts turn to
    // IconPixmap.
    icon_directory_.clear();
  }
}

void TrayIcon::start_item(GDBusConnection* connection) {
  connection_ = GRefPtr<GDBusConnection>(connection);
  GUniquePtr<GDBusNodeInfo> node(g_dbus_node_info_new_for_xml(kItemXml, nullptr));
  // The null is the property setter: all of kItemXml's properties are read-only.
  static const GDBusInterfaceVTable kVTable{on_method_call, on_get_property, nullptr, {}};
  GUniqueOutPtr<GError> error;
  // The registration takes its own reference to the interface description, so node may be freed
  // when this method ends.
  object_id_ = g_dbus_connection_register_object(connection, kItemPath, node->interfaces[0], &kVTable, this, nullptr,
                                                 error.out());
  // An id of 0 means failure. Returning here skips the menu server and the watch, so the fallback
  // stays up for good and set_menu() builds the GTK menu alone.
  if (object_id_ == 0) {
    log::shell().warn("Could not export the tray item: {}", error ? error->message : "");
    show_fallback(true);
    return;
  }
  // Set before the watch starts, because on_watcher_appeared() sends this name to the watcher.
  bus_name_ = g_dbus_connection_get_unique_name(connection);
  menu_server_ = GRefPtr<DbusmenuServer>::adopt(dbusmenu_server_new(kMenuPath));
  // Called at once with the current owner or its absence, and again whenever the owner changes
  // (a panel restarts, the screen locks): each new watcher gets the item registered anew.
  watch_id_ = g_bus_watch_name_on_connection(connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                             on_watcher_appeared, on_watcher_vanished, this, nullptr);
}

void TrayIcon::on_watcher_appeared(GDBusConnection* connection, const char*, const char* owner, gpointer self) {
  auto* me = static_cast<TrayIcon*>(self);
  // Stays set until on_registered() gets an answer, good or bad.
  me->registering_ = true;
  // Addressed to the owner just announced, not to the well-known name, so the call cannot land at
  // a later owner. It returns at once with the default timeout, and the outcome arrives in
  // on_registered().
  g_dbus_connection_call(connection, owner, kWatcherPath, kWatcherInterface, kRegisterMethod,
                         g_variant_new("(s)", me->bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         me->cancellable_.get(), on_registered, me);
}

void TrayIcon::on_registered(GObject* connection, GAsyncResult* result, gpointer self) {
  GUniqueOutPtr<GError> error;
  GUniquePtr<GVariant> reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, error.out()));
  // Checked before self is used: the destructor cancels the call, and the object may be gone by
  // the time this runs.
  if (!reply && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* me = static_cast<TrayIcon*>(self);
  me->registering_ = false;
  // A watcher that answers with an error or not in time leaves the item exported but unseen, so
  // the fallback takes over until a new owner appears.
  if (!reply) {
    log::shell().warn("The StatusNotifierWatcher refused the tray item: {}", error->message);
    me->item_registered_ = false;
    me->show_fallback(true);
    return;
  }
  me->item_registered_ = true;
  me->show_fallback(false);
}

// Also runs when there is no watcher to begin with, which is how the fallback first appears on a
// desktop without one.
void TrayIcon::on_watcher_vanished(GDBusConnection*, const char*, gpointer self) {
  auto* me = static_cast<TrayIcon*>(self);
  me->item_registered_ = false;
  me->show_fallback(true);
}

void TrayIcon::show_fallback(bool shown) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (shown && !fallback_) {
    // Made on first need and kept from then on; later calls just change its visibility. Without a
    // pixbuf the icon is created empty, so a tray can still embed it.
    fallback_ = pixbuf_ ? GRefPtr<GtkStatusIcon>::adopt(gtk_status_icon_new_from_pixbuf(pixbuf_.get()))
                        : GRefPtr<GtkStatusIcon>::adopt(gtk_status_icon_new());
    // The icon window's WM_CLASS and WM_NAME. Its title is not the product name, which names the
    // main window alone.
    gtk_status_icon_set_name(fallback_.get(), icon_name_.c_str());
    gtk_status_icon_set_title(fallback_.get(), tooltip_.c_str());
    gtk_status_icon_set_tooltip_text(fallback_.get(), tooltip_.c_str());
    g_signal_connect(fallback_.get(), "activate",
                     G_CALLBACK(+[](GtkStatusIcon*, gpointer self) { static_cast<TrayIcon*>(self)->left_click(); }), this);
    g_signal_connect(fallback_.get(), "popup-menu", G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer self) {
                       static_cast<TrayIcon*>(self)->popup_menu();
                     }),
                     this);
  }
  // A request to hide before a fallback was ever needed does nothing.
  if (fallback_) gtk_status_icon_set_visible(fallback_.get(), shown);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

bool TrayIcon::shown() const {
  // A registered item counts as shown; otherwise the fallback must be both visible and embedded,
  // since visible alone says what was asked for, not whether a tray took it.
  if (item_registered_) return true;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return fallback_ && gtk_status_icon_get_visible(fallback_.get()) && gtk_status_icon_is_embedded(fallback_.get());
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// Shared by the host's Activate call and the fallback's activate signal. With menu_on_left_click_
// set the click opens the menu and the event handler hears nothing of it.
void TrayIcon::left_click() {
  if (menu_on_left_click_) {
    popup_menu();
    return;
  }
  emit_event({shell::TrayEvent::Kind::Click, shell::MouseButton::Left, shell::ButtonState::Released});
}

void TrayIcon::popup_menu() {
  if (menu_ != nullptr) gtk_menu_popup_at_pointer(GTK_MENU(menu_), nullptr);
}

void TrayIcon::emit_event(const shell::TrayEvent& event) {
  // Events before on_event() has set a handler are dropped.
  if (event_handler_) event_handler_(event);
}

void TrayIcon::on_event(std::function<void(const shell::TrayEvent&)> handler) { event_handler_ = std::move(handler); }

std::expected<void, std::string> TrayIcon::set_menu_on_left_click(bool enabled) {
  // left_click() reads the flag at each click, so the next one follows the change.
  menu_on_left_click_ = enabled;
  return {};
}

std::expected<void, std::string> TrayIcon::set_menu(std::vector<shell::MenuItem> items) {
  items_ = std::move(items);

  GtkWidget* menu = gtk_menu_new();
  if (menu == nullptr) return std::unexpected(std::string("Failed to create the tray menu"));
  // A new widget's reference is floating; sinking it makes this method the owner, so each way out
  // must either release the menu or hand it to menu_.
  g_object_ref_sink(menu);
  // Null without a menu server, and the export steps below are then skipped.
  DbusmenuMenuitem* root = menu_server_ ? dbusmenu_menuitem_new() : nullptr;

  for (const auto& item : items_) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
    if (entry == nullptr) {
      // Both half-built menus are released here, while menu_ and the root exported earlier stay in
      // use.
      gtk_widget_destroy(menu);
      g_object_unref(menu);
      if (root != nullptr) g_object_unref(root);
      return std::unexpected(fmt::format("Failed to create the menu item '{}'", item.id));
    }
    gtk_widget_set_sensitive(entry, item.enabled);
    // The entry owns a copy of the id, freed along with it, so the handler does not depend on
    // items_, which the next call replaces.
    g_object_set_data_full(G_OBJECT(entry), kItemId, g_strdup(item.id.c_str()), g_free);
    g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* widget, gpointer self) {
                       auto* me = static_cast<TrayIcon*>(self);
                       if (me->menu_event_) me->menu_event_(static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kItemId)));
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);

    if (root != nullptr) {
      DbusmenuMenuitem* exported = dbusmenu_menuitem_new();
      for (const auto& [key, value] : dbusmenu_properties(item)) {
        if (const auto* text = std::get_if<std::string>(&value)) {
          // The value is passed on as text or as a flag; a variant holding anything else would
          // make the std::get below throw.
          dbusmenu_menuitem_property_set(exported, key.c_str(), text->c_str());
        } else {
          dbusmenu_menuitem_property_set_bool(exported, key.c_str(), std::get<bool>(value));
        }
      }
      g_object_set_data_full(G_OBJECT(exported), kItemId, g_strdup(item.id.c_str()), g_free);
      g_signal_connect(exported, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                       G_CALLBACK(+[](DbusmenuMenuitem* widget, guint, gpointer self) {
                         auto* me = static_cast<TrayIcon*>(self);
                         if (me->menu_event_) me->menu_event_(static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kItemId)));
                       }),
                       this);
      dbusmenu_menuitem_child_append(root, exported);
      // The root took its own reference on append, so the one from creation is given back.
      g_object_unref(exported);
    }
  }
  gtk_widget_show_all(menu);

  // The old menu goes once the new one is complete, so a failure above leaves the user with a
  // working menu.
  if (menu_ != nullptr) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
  menu_ = menu;
  if (root != nullptr) {
    // The server keeps its own reference to the root, and ours is dropped right after. Setting it
    // once the tree is filled lets hosts see the whole menu at once.
    dbusmenu_server_set_root(menu_server_.get(), root);
    g_object_unref(root);
  }
  return {};
}

// Answers an array of (width, height, bytes) with one entry, or an empty array when no image was
// loaded.
GVariant* TrayIcon::icon_pixmap() const {
  GVariantBuilder pixmaps;
  g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
  if (pixbuf_) {
    // An image without alpha is copied into one with it, fully opaque, so the loop can count on
    // four bytes per pixel. The copy is a new object and is adopted; the original is shared.
    GRefPtr<GdkPixbuf> rgba = gdk_pixbuf_get_has_alpha(pixbuf_.get())
                                  ? pixbuf_
                                  : GRefPtr<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(pixbuf_.get(), FALSE, 0, 0, 0));
    const int width = gdk_pixbuf_get_width(rgba.get());
    const int height = gdk_pixbuf_get_height(rgba.get());
    const int stride = gdk_pixbuf_get_rowstride(rgba.get());
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba.get());
    // The protocol wants ARGB32 in network byte order: A, R, G, B per pixel.
    std::string argb;
    argb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
      // Rows start a stride apart, which may be more than width * 4: with a stride of 96, row 2
      // starts at byte 192 even if the image is 22 pixels wide and fills 88.
      const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
      for (int x = 0; x < width; ++x) {
        const guchar* p = row + static_cast<std::ptrdiff_t>(x) * 4;
        // GdkPixbuf holds R, G, B, A, so alpha moves to the front: opaque red FF 00 00 FF becomes
        // FF FF 00 00.
        argb.push_back(static_cast<char>(p[3]));
        argb.push_back(static_cast<char>(p[0]));
        argb.push_back(static_cast<char>(p[1]));
        argb.push_back(static_cast<char>(p[2]));
      }
    }
    // Copies the bytes, which has to happen here because argb ends with this block.
    GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&pixmaps, "(ii@ay)", width, height, data);
  }
  return g_variant_builder_end(&pixmaps);
}

// Each call gets one answer: an unknown name returns an error and leaves, the others reach the
// empty reply at the end. The coordinates hosts send are not used.
void TrayIcon::on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                              GDBusMethodInvocation* invocation, gpointer self) {
  auto* me = static_cast<TrayIcon*>(self);
  const std::string_view name = method;
  if (name == "Activate") {
    me->left_click();
  } else if (name == "SecondaryActivate") {
    me->emit_event({shell::TrayEvent::Kind::Click, shell::MouseButton::Middle, shell::ButtonState::Released});
  } else if (name == "ContextMenu") {
    // Hosts that do not read the exported menu ask the item to show it.
    me->popup_menu();
  } else if (name != "Scroll") {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "No method %s", method);
    return;
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Builds a new value for each read from the current members. GDBus takes over the returned value;
// a null return has to come with the error set.
GVariant* TrayIcon::on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* property,
                                    GError** error, gpointer self) {
  auto* me = static_cast<TrayIcon*>(self);
  const std::string_view name = property;
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(me->identifier_.c_str());
  if (name == "Title") return g_variant_new_string(me->title_.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  // The name is given out together with a directory that holds the file; otherwise it is empty,
  // and the host can draw IconPixmap.
  if (name == "IconName") return g_variant_new_string(me->icon_directory_.empty() ? "" : me->icon_name_.c_str());
  if (name == "IconThemePath") return g_variant_new_string(me->icon_directory_.c_str());
  if (name == "IconPixmap") return me->icon_pixmap();
  if (name == "OverlayIconName" || name == "AttentionIconName") return g_variant_new_string("");
  if (name == "ToolTip") {
    GVariantBuilder empty;
    g_variant_builder_init(&empty, G_VARIANT_TYPE("a(iiay)"));
    // The four parts are icon name, icon pixels, title and text. The tooltip goes in as the title,
    // the others stay empty, and g_variant_new() finishes the builder passed to it.
    return g_variant_new("(sa(iiay)ss)", "", &empty, me->tooltip_.c_str(), "");
  }
  // Tells hosts whether a primary click is meant to open the menu, matching what left_click()
  // does.
  if (name == "ItemIsMenu") return g_variant_new_boolean(me->menu_on_left_click_);
  if (name == "Menu") return g_variant_new_object_path(kMenuPath);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
  return nullptr;
}

}  // namespace corvana::platform
