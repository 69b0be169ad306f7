#pragma once

#include <gio/gio.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "platform/linux/glib_ptr.h"

namespace corvana::platform {

// The tray icon as a StatusNotifierItem: the org.kde.StatusNotifierItem object on the session bus,
// registered with whoever owns the watcher name, and again whenever that owner changes (a panel
// restarts, the screen locks). The host's clicks and the registration's outcome go to the handlers.
class StatusNotifierItem {
 public:
  // What the host shows.
  struct Look {
    std::string id;
    std::string title;
    std::string tooltip;
    std::string icon_name;        // empty: the host draws `pixels` instead
    std::string icon_theme_path;  // where the image named `icon_name` lies
    std::string pixels;           // ARGB32 in network byte order, `width` by `height`
    int width = 0;
    int height = 0;
    std::string menu_path;  // the object the dbusmenu exporter serves
  };

  struct Handlers {
    std::function<void(int x, int y)> activate;  // the primary click, where the host says it was
    std::function<void()> secondary_activate;    // the middle click
    std::function<void()> context_menu;          // hosts that do not read the exported menu ask for it
    // The token a host hands over for presenting the window at the next activation.
    std::function<void(std::string token)> activation_token;
    // A watcher took the item (true), or refused it or went away (false).
    std::function<void(bool registered)> registered;
  };

  // Exports the item on `connection` and starts watching for a watcher; answers why it could not.
  static std::expected<std::unique_ptr<StatusNotifierItem>, std::string> start(GDBusConnection* connection, Look look,
                                                                               Handlers handlers);
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;
  ~StatusNotifierItem();

  // A registration sent to a watcher that has not answered yet.
  bool registering() const { return registering_; }

  // Shows another image or tooltip; the host hears of each change (NewIcon, NewToolTip).
  void set_icon(std::string icon_name, std::string pixels, int width, int height);
  void set_tooltip(std::string tooltip);

 private:
  StatusNotifierItem(GDBusConnection* connection, Look look, Handlers handlers);

  static void on_method_call(GDBusConnection*, const char* sender, const char* path, const char* interface,
                             const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                             gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const char* sender, const char* path, const char* interface,
                                   const char* property, GError** error, gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const char* name, const char* owner, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const char* name, gpointer self);
  static void on_registered(GObject* connection, GAsyncResult* result, gpointer self);

  GVariant* icon_pixmap() const;
  void emit_signal(const char* name);

  Look look_;
  Handlers handlers_;
  std::string bus_name_;
  bool registering_ = false;
  GRefPtr<GDBusConnection> connection_;
  // Cancelled at destruction: a registration still on its way must not call back into a dead item.
  GRefPtr<GCancellable> cancellable_;
  guint object_id_ = 0;
  guint watch_id_ = 0;
};

}  // namespace corvana::platform
