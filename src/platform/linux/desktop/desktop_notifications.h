#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/linux/glib_ptr.h"
#include "shell/shell_api.h"

namespace corvana::platform {

// Notifications through org.freedesktop.Notifications on the session bus. Every call is
// asynchronous: a server that is missing or slow never holds up the main loop, and a missing one
// only costs the notifications themselves.
class DesktopNotifications final : public shell::Notifier {
 public:
  // `app_name` and `app_icon` name the program to the server.
  DesktopNotifications(std::string app_name, std::string app_icon);
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;
  ~DesktopNotifications() override;

  void show(const shell::Notification& notification, std::function<void(std::string_view action)> invoked) override;

 private:
  struct Shown {
    std::uint32_t id = 0;
    std::function<void(std::string_view)> invoked;
  };
  struct Pending;

  bool connect();
  void send(const shell::Notification& notification, std::function<void(std::string_view)> invoked);
  static void on_capabilities(GObject* connection, GAsyncResult* result, gpointer pending);
  static void on_notified(GObject* connection, GAsyncResult* result, gpointer pending);
  static void on_signal(GDBusConnection*, const char* sender, const char* path, const char* interface,
                        const char* signal, GVariant* parameters, gpointer self);

  std::string app_name_;
  std::string app_icon_;
  GRefPtr<GDBusConnection> connection_;
  // Cancelled at destruction: answers still on their way must not reach a dead object.
  GRefPtr<GCancellable> cancellable_;
  guint signals_ = 0;
  // Unknown until the server answered GetCapabilities.
  bool capabilities_known_ = false;
  bool has_actions_ = false;
  // By kind: the server's id of the one on screen, which the next of that kind replaces.
  std::map<std::string, Shown> shown_;
};

}  // namespace corvana::platform
