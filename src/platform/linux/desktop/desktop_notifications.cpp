/*
 * Shows notifications over D-Bus and routes a pressed button back to the handler that came with
 * it. show() connects on first use and asks for the server's capabilities while they are unknown,
 * then send() issues Notify. on_notified() files the returned id and handler under the
 * notification's kind in shown_, where send() finds the id to replace and on_signal() the handler
 * to run. Each asynchronous call carries its own heap-allocated Pending, which its callback frees.
 */
#include "platform/linux/desktop/desktop_notifications.h"

#include <memory>
#include <vector>

#include "log/logging.h"

namespace corvana::platform {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// The server decides how long a notification stays.
constexpr gint32 kServerDefaultTimeout = -1;

}  // namespace

// One call on its way, with what its answer needs.
struct DesktopNotifications::Pending {
  // Not to be touched before the callback has ruled out cancellation: by then the owner may be
  // destroyed.
  DesktopNotifications* owner;
  shell::Notification notification;
  std::function<void(std::string_view)> invoked;
};

DesktopNotifications::DesktopNotifications(std::string app_name, std::string app_icon)
    : app_name_(std::move(app_name)),
      app_icon_(std::move(app_icon)),
      cancellable_(GRefPtr<GCancellable>::adopt(g_cancellable_new())) {}

DesktopNotifications::~DesktopNotifications() {
  // The cancelled calls still run their callbacks later, which free their Pending and leave
  // without using the owner.
  g_cancellable_cancel(cancellable_.get());
  if (signals_ != 0) g_dbus_connection_signal_unsubscribe(connection_.get(), signals_);
}

// connection_ is set only once, so the signals are subscribed a single time; after a failure it
// stays null and the next show() tries again.
bool DesktopNotifications::connect() {
  if (connection_) return true;
  GUniqueOutPtr<GError> error;
  connection_ = GRefPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!connection_) {
    log::shell().warn("No session bus for notifications: {}", error ? error->message : "");
    return false;
  }
  signals_ = g_dbus_connection_signal_subscribe(connection_.get(), nullptr, kInterface, nullptr, kPath, nullptr,
                                                G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
  return true;
}

void DesktopNotifications::show(const shell::Notification& notification,
                                std::function<void(std::string_view action)> invoked) {
  if (!connect()) return;
  if (capabilities_known_) return send(notification, std::move(invoked));
  // The first notification waits for the server's capabilities: a button it cannot show is left out.
  auto* pending = new Pending{this, notification, std::move(invoked)};
  // Without auto-start a missing server comes back as an error instead of being launched.
  // Notifications shown before the first answer each make this call and are sent from their own
  // answer.
  g_dbus_connection_call(connection_.get(), kName, kPath, kInterface, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable_.get(),
                         on_capabilities, pending);
}

void DesktopNotifications::on_capabilities(GObject* connection, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GUniqueOutPtr<GError> error;
  GUniquePtr<GVariant> reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, error.out()));
  if (!reply && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* me = pending->owner;
  if (!reply) {
    // No server: nothing to show now; the next notification asks again, in case one started.
    log::shell().info("No notification server: {}", error->message);
    return;
  }
  me->capabilities_known_ = true;
  GVariantIter* capabilities = nullptr;
  // The iterator is a new one to be freed here, while each string it yields is borrowed from the
  // reply.
  g_variant_get(reply.get(), "(as)", &capabilities);
  const gchar* capability = nullptr;
  while (g_variant_iter_next(capabilities, "&s", &capability)) {
    if (std::string_view(capability) == "actions") me->has_actions_ = true;
  }
  g_variant_iter_free(capabilities);
  me->send(pending->notification, std::move(pending->invoked));
}

void DesktopNotifications::send(const shell::Notification& notification,
                                std::function<void(std::string_view)> invoked) {
  // The id of the one of this kind still on screen, say 7, makes the server replace it; 0 asks for
  // a new one.
  const auto shown = shown_.find(notification.kind);
  const std::uint32_t replaces = shown != shown_.end() ? shown->second.id : 0;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  const bool with_action = has_actions_ && !notification.action.empty();
  if (with_action) {
    // The list alternates key and label; the key is what ActionInvoked reports back.
    g_variant_builder_add(&actions, "s", notification.action.c_str());
    g_variant_builder_add(&actions, "s", notification.action_label.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(app_icon_.c_str()));
  // Without a button the handler is dropped, and on_signal() passes over entries that have none.
  auto* pending = new Pending{this, notification, with_action ? std::move(invoked) : nullptr};
  // g_variant_new empties both builders into the message, so neither needs clearing.
  g_dbus_connection_call(
      connection_.get(), kName, kPath, kInterface, "Notify",
      g_variant_new("(susssasa{sv}i)", app_name_.c_str(), replaces, app_icon_.c_str(), notification.summary.c_str(),
                    notification.body.c_str(), &actions, &hints, kServerDefaultTimeout),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable_.get(), on_notified, pending);
}

void DesktopNotifications::on_notified(GObject* connection, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GUniqueOutPtr<GError> error;
  GUniquePtr<GVariant> reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, error.out()));
  if (!reply && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* me = pending->owner;
  if (!reply) {
    log::shell().info("The notification server refused a notification: {}", error->message);
    // Makes the next show() ask for the capabilities again before it sends.
    me->capabilities_known_ = false;
    return;
  }
  guint32 id = 0;
  g_variant_get(reply.get(), "(u)", &id);
  // Replaces the kind's previous id and handler, so from here on the older handler can no longer
  // run.
  me->shown_[pending->notification.kind] = Shown{id, std::move(pending->invoked)};
}

void DesktopNotifications::on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                     GVariant* parameters, gpointer self) {
  auto* me = static_cast<DesktopNotifications*>(self);
  const std::string_view name = signal;
  // The type is checked first because g_variant_get requires a value that fits its format.
  if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    // An id that is not in shown_, or one stored without a handler, passes through without effect.
    for (auto& [kind, shown] : me->shown_) {
      if (shown.id != id || !shown.invoked) continue;
      // Copied first: the handler may show the next notification of this kind.
      const auto invoked = shown.invoked;
      const std::string key = action;
      invoked(key);
      return;
    }
  } else if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    // Gone from the screen: the next of its kind is a new notification, not a replacement.
    for (auto it = me->shown_.begin(); it != me->shown_.end(); ++it) {
      if (it->second.id == id) {
        // Erasing invalidates the iterator, so the loop must end here.
        me->shown_.erase(it);
        return;
      }
    }
  }
}

}  // namespace corvana::platform
