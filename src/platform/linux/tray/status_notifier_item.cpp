/*
 * Shows a tray icon by exporting a StatusNotifierItem object on D-Bus. start() registers the
 * object and then watches for the StatusNotifierWatcher; whenever one appears, the item registers
 * with it, and handlers_.registered hears how that went. Hosts read look_ through on_get_property
 * and send clicks to on_method_call. A setter changes look_ first and then emits a signal without
 * a value, upon which hosts read the property again. GDBus holds bare pointers to the item, so the
 * destructor has to take them back.
 */
#include "platform/linux/tray/status_notifier_item.h"

#include <string_view>

#include "log/logging.h"

namespace corvana::platform {
namespace {

// The StatusNotifierItem protocol's names, each written once.
constexpr const char* kItemPath = "/StatusNotifierItem";
// Signals are emitted under this name, so it must equal the interface name in kItemXml.
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr const char* kRegisterMethod = "RegisterStatusNotifierItem";

// GDBus checks incoming calls against this description before it calls us: a method must be listed
// here with its argument types to reach on_method_call, and a property to reach on_get_property.
// Adding one means changing both the description and the matching function.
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
    <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

// Handlers are optional, and calling an empty std::function throws.
void call(const std::function<void()>& handler) {
  if (handler) handler();
}

}  // namespace

std::expected<std::unique_ptr<StatusNotifierItem>, std::string> StatusNotifierItem::start(GDBusConnection* connection,
                                                                                          Look look,
                                                                                          Handlers handlers) {
  // The item is on the heap before anything is registered, because its address goes to GDBus as
  // user data and must not change afterwards.
  std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem(connection, std::move(look), std::move(handlers)));
  GUniquePtr<GDBusNodeInfo> node(g_dbus_node_info_new_for_xml(kItemXml, nullptr));
  // The null entry is the property setter: kItemXml declares its properties as read-only, so none
  // is needed.
  static const GDBusInterfaceVTable kVTable{on_method_call, on_get_property, nullptr, {}};
  GUniqueOutPtr<GError> error;
  item->object_id_ = g_dbus_connection_register_object(connection, kItemPath, node->interfaces[0], &kVTable, item.get(),
                                                       nullptr, error.out());
  // GDBus returns 0 when it could not register the object. Returning destroys the item, whose
  // destructor then skips the unregistering for that 0.
  if (item->object_id_ == 0) return std::unexpected(std::string(error ? error->message : "no reason given"));
  // The connection's unique name, of the form ":1.42", identifies the item to the watcher, so no
  // well-known name has to be claimed. It must be set before the watch starts, since
  // on_watcher_appeared sends it.
  item->bus_name_ = g_dbus_connection_get_unique_name(connection);
  // Called at once with the current owner or its absence, and again whenever the owner changes.
  item->watch_id_ = g_bus_watch_name_on_connection(connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                   on_watcher_appeared, on_watcher_vanished, item.get(), nullptr);
  return item;
}

StatusNotifierItem::StatusNotifierItem(GDBusConnection* connection, Look look, Handlers handlers)
    : look_(std::move(look)),
      handlers_(std::move(handlers)),
      connection_(connection),
      cancellable_(GRefPtr<GCancellable>::adopt(g_cancellable_new())) {}

StatusNotifierItem::~StatusNotifierItem() {
  // A registration still under way ends with G_IO_ERROR_CANCELLED, but its callback runs later
  // from the main loop, when the item is gone. on_registered relies on that error to know that it
  // must not touch the item.
  g_cancellable_cancel(cancellable_.get());
  if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
  if (object_id_ != 0) g_dbus_connection_unregister_object(connection_.get(), object_id_);
}

void StatusNotifierItem::on_watcher_appeared(GDBusConnection* connection, const char*, const char* owner,
                                             gpointer self) {
  auto* me = static_cast<StatusNotifierItem*>(self);
  // Stays true until on_registered gets the watcher's answer, be it a success or a refusal.
  me->registering_ = true;
  // The call goes to the owner just reported, not to the well-known name, so it reaches the very
  // process that appeared. A restarted watcher knows nothing of earlier items, which is why this
  // is repeated for each new owner. The -1 asks for the default timeout.
  g_dbus_connection_call(connection, owner, kWatcherPath, kWatcherInterface, kRegisterMethod,
                         g_variant_new("(s)", me->bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         me->cancellable_.get(), on_registered, me);
}

void StatusNotifierItem::on_registered(GObject* connection, GAsyncResult* result, gpointer self) {
  GUniqueOutPtr<GError> error;
  GUniquePtr<GVariant> reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, error.out()));
  // Must come before self is used, because the item no longer exists after a cancellation.
  if (!reply && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* me = static_cast<StatusNotifierItem*>(self);
  me->registering_ = false;
  // A missing reply means that the error is set, so its message can be read here.
  if (!reply) log::shell().warn("The StatusNotifierWatcher refused the tray item: {}", error->message);
  if (me->handlers_.registered) me->handlers_.registered(reply != nullptr);
}

// Also runs at the start if nobody owns the watcher's name, so the handler hears false when there
// is no tray at all. A watcher that comes later can still lead to true through on_registered.
void StatusNotifierItem::on_watcher_vanished(GDBusConnection*, const char*, gpointer self) {
  auto* me = static_cast<StatusNotifierItem*>(self);
  if (me->handlers_.registered) me->handlers_.registered(false);
}

// Without pixels the result is an empty array rather than an error, and hosts are left with
// IconName. The protocol's pixels are ARGB32, so the caller must supply width * height * 4 bytes:
// 22 by 22 makes 1936.
GVariant* StatusNotifierItem::icon_pixmap() const {
  GVariantBuilder pixmaps;
  g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
  if (!look_.pixels.empty()) {
    // The bytes are copied into the variant, so a later set_icon does not disturb a reply being
    // sent. The "@" below adds this variant as it is, and the builder takes over its floating
    // reference.
    GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, look_.pixels.data(), look_.pixels.size(), 1);
    g_variant_builder_add(&pixmaps, "(ii@ay)", look_.width, look_.height, data);
  }
  return g_variant_builder_end(&pixmaps);
}

// Name, pixels and size change together before the signal, so hosts cannot read new pixels with an
// old size. Unlike set_tooltip, this signals even if nothing changed.
void StatusNotifierItem::set_icon(std::string icon_name, std::string pixels, int width, int height) {
  look_.icon_name = std::move(icon_name);
  look_.pixels = std::move(pixels);
  look_.width = width;
  look_.height = height;
  emit_signal("NewIcon");
}

void StatusNotifierItem::set_tooltip(std::string tooltip) {
  // An unchanged text sends no signal, which spares hosts a needless read.
  if (tooltip == look_.tooltip) return;
  look_.tooltip = std::move(tooltip);
  emit_signal("NewToolTip");
}

void StatusNotifierItem::emit_signal(const char* name) {
  // No destination makes this a broadcast to whoever listens. The last null means that a failure
  // to send is not reported.
  g_dbus_connection_emit_signal(connection_.get(), nullptr, kItemPath, kItemInterface, name, nullptr, nullptr);
}

// Each path must finish the invocation exactly once: unknown names with an error, the others with
// an empty reply. The handler runs before that reply, so the host waits for as long as the handler
// takes.
void StatusNotifierItem::on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
  auto* me = static_cast<StatusNotifierItem*>(self);
  const std::string_view name = method;
  if (name == "Activate") {
    gint32 x = 0;
    gint32 y = 0;
    // Reading without a type check relies on kItemXml, which declares two integers here.
    g_variant_get(parameters, "(ii)", &x, &y);
    if (me->handlers_.activate) me->handlers_.activate(x, y);
  } else if (name == "ProvideXdgActivationToken") {
    const gchar* token = nullptr;
    // "&s" borrows the text from the parameters, so a handler that needs the token after it
    // returns must copy it.
    g_variant_get(parameters, "(&s)", &token);
    if (me->handlers_.activation_token) me->handlers_.activation_token(token);
  } else if (name == "SecondaryActivate") {
    call(me->handlers_.secondary_activate);
  } else if (name == "ContextMenu") {
    call(me->handlers_.context_menu);
  } else if (name != "Scroll") {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "No method %s",
                                          method);
    return;
  }
  // Scroll arrives here as well: it is accepted and does nothing.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                              const char* property, GError** error, gpointer self) {
  const auto& look = static_cast<StatusNotifierItem*>(self)->look_;
  const std::string_view name = property;
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(look.id.c_str());
  if (name == "Title") return g_variant_new_string(look.title.c_str());
  // The status is fixed, so hosts are told to show the item for as long as it is exported.
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconName") return g_variant_new_string(look.icon_name.c_str());
  if (name == "IconThemePath") return g_variant_new_string(look.icon_theme_path.c_str());
  if (name == "IconPixmap") return static_cast<StatusNotifierItem*>(self)->icon_pixmap();
  if (name == "OverlayIconName" || name == "AttentionIconName") return g_variant_new_string("");
  if (name == "ToolTip") {
    // A tooltip consists of an icon name, pixmaps, a title and a body; just the title is filled
    // in. g_variant_new ends and uses up the builder, so it needs no clearing.
    GVariantBuilder empty;
    g_variant_builder_init(&empty, G_VARIANT_TYPE("a(iiay)"));
    return g_variant_new("(sa(iiay)ss)", "", &empty, look.tooltip.c_str(), "");
  }
  // A left click is the app's own (it shows the window); the menu opens on a right click.
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  // Hosts look for the menu at this path, so it must be the one the menu is served at, and a valid
  // object path.
  if (name == "Menu") return g_variant_new_object_path(look.menu_path.c_str());
  // GDBus expects the error to be set whenever null is returned, so the two belong together.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
  return nullptr;
}

}  // namespace corvana::platform
