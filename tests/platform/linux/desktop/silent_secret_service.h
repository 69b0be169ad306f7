#pragma once

// A Secret Service that never answers: it owns org.freedesktop.secrets on the session bus and
// swallows every method call sent to it, as a provider stuck on a confirmation nobody gives, or a
// hung one, does. It runs on a connection of its own, whose filter runs on GDBus's worker thread,
// so it needs no main loop of the test's.
#include <gio/gio.h>

#include <string>

#include "platform/linux/glib_ptr.h"

namespace corvana::platform::testing {

class SilentSecretService {
 public:
  SilentSecretService() {
    GUniqueOutPtr<GError> error;
    const GUniquePtr<gchar> address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!address) {
      fail(error.get());
      return;
    }
    connection_ = GRefPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error.out()));
    if (!connection_) {
      fail(error.get());
      return;
    }
    g_dbus_connection_add_filter(connection_.get(), swallow_calls, nullptr, nullptr);
    const GUniquePtr<GVariant> reply(g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.secrets", 0x4 /* DBUS_NAME_FLAG_DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out()));
    if (!reply) {
      fail(error.get());
      return;
    }
    guint32 result = 0;
    g_variant_get(reply.get(), "(u)", &result);
    if (result != 1 /* DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER */) error_ = "org.freedesktop.secrets is taken";
  }
  SilentSecretService(const SilentSecretService&) = delete;
  SilentSecretService& operator=(const SilentSecretService&) = delete;
  ~SilentSecretService() {
    if (connection_) g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
  }

  // Empty once the name is ours; otherwise why not.
  const std::string& error() const { return error_; }

 private:
  static GDBusMessage* swallow_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      g_object_unref(message);
      return nullptr;
    }
    return message;
  }

  void fail(const GError* error) { error_ = error != nullptr ? error->message : "unknown error"; }

  GRefPtr<GDBusConnection> connection_;
  std::string error_;
};

}  // namespace corvana::platform::testing
