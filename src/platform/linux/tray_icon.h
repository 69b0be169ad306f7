#pragma once

#include <gtk/gtk.h>
#include <libdbusmenu-glib/server.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/linux/glib_ptr.h"
#include "shell/shell_api.h"

namespace corvana::platform {

// The tray icon: a StatusNotifierItem on the session bus with its menu served over
// com.canonical.dbusmenu, and an XEmbed icon (GtkStatusIcon) in its place while no
// StatusNotifierWatcher is on the bus. Whichever is shown, a left click and the menu behave alike.
class TrayIcon final : public shell::Tray {
 public:
  TrayIcon(const shell::AppIdentity& identity, const shell::TraySettings& settings,
           std::function<void(std::string_view)> menu_event);
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;
  ~TrayIcon() override;

  std::expected<void, std::string> set_menu(std::vector<shell::MenuItem> items) override;
  std::expected<void, std::string> set_menu_on_left_click(bool enabled) override;
  void on_event(std::function<void(const shell::TrayEvent&)> handler) override;

  // Whether a panel shows the icon: a watcher took the item, or an XEmbed tray embedded the
  // fallback icon.
  bool shown() const;
  // A registration sent to a watcher that has not answered yet.
  bool registering() const { return registering_; }

 private:
  static void on_method_call(GDBusConnection*, const char* sender, const char* path, const char* interface,
                             const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                             gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const char* sender, const char* path, const char* interface,
                                   const char* property, GError** error, gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const char* name, const char* owner, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const char* name, gpointer self);
  static void on_registered(GObject* connection, GAsyncResult* result, gpointer self);

  void start_item(GDBusConnection* connection);
  void show_fallback(bool shown);
  void left_click();
  void popup_menu();
  void emit_event(const shell::TrayEvent& event);
  void write_icon_file();
  GVariant* icon_pixmap() const;

  std::string identifier_;
  std::string title_;
  std::string tooltip_;
  std::string bus_name_;
  std::string icon_directory_;
  std::string icon_name_;
  bool menu_on_left_click_;
  bool item_registered_ = false;
  bool registering_ = false;
  GRefPtr<GdkPixbuf> pixbuf_;
  GRefPtr<GCancellable> cancellable_;
  GRefPtr<GDBusConnection> connection_;
  guint object_id_ = 0;
  guint name_id_ = 0;
  guint watch_id_ = 0;
  GRefPtr<DbusmenuServer> menu_server_;
  GRefPtr<GtkStatusIcon> fallback_;
  GtkWidget* menu_ = nullptr;  // floating reference sunk by this object
  std::vector<shell::MenuItem> items_;
  std::function<void(std::string_view)> menu_event_;
  std::function<void(const shell::TrayEvent&)> event_handler_;
};

}  // namespace corvana::platform
