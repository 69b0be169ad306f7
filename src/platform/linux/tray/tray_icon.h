#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/owned_widget.h"
#include "platform/linux/tray/dbusmenu_exporter.h"
#include "platform/linux/glib_ptr.h"
#include "platform/linux/tray/status_notifier_item.h"
#include "platform/linux/tray/xembed_tray_icon.h"
#include "shell/shell_api.h"

namespace corvana::platform {

// The tray icon: a StatusNotifierItem with its menu exported over dbusmenu, and the XEmbed icon in
// its place while no StatusNotifierWatcher holds the item. Whichever is shown, a left click and the
// menu behave alike: a left click is reported as an event, and the menu's items to `menu_event`.
class TrayIcon final : public shell::Tray {
 public:
  // `activation_token` receives what a host hands over for presenting the window next.
  TrayIcon(const shell::AppIdentity& identity, const shell::TraySettings& settings,
           std::function<void(std::string_view)> menu_event, std::function<void(std::string)> activation_token);
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;
  ~TrayIcon() override;

  std::expected<void, std::string> set_menu(std::vector<shell::MenuItem> items) override;
  void on_event(std::function<void(const shell::TrayEvent&)> handler) override;
  void set_look(shell::TrayLook look, std::string_view tooltip) override;

  // Whether a panel shows the icon: a watcher took the item, or an XEmbed tray embedded the
  // fallback icon.
  bool shown() const override;
  // A registration sent to a watcher that has not answered yet.
  bool registering() const { return item_ && item_->registering(); }

 private:
  void start_item(GDBusConnection* connection);
  void show_fallback(bool shown);
  void popup_menu();
  void emit_event(const shell::TrayEvent& event);
  void write_icon_files();
  GdkPixbuf* pixbuf() const;
  std::string icon_name() const;
  // The menu's GTK items rebuilt, or their labels changed where the items stayed the same.
  std::expected<void, std::string> build_gtk_menu(const std::vector<shell::MenuItem>& items);

  std::string identifier_;
  std::string title_;
  std::string tooltip_;
  std::string icon_directory_;
  std::string icon_name_;
  bool item_registered_ = false;
  shell::TrayLook look_ = shell::TrayLook::Idle;
  GRefPtr<GdkPixbuf> pixbuf_;
  GRefPtr<GdkPixbuf> recording_pixbuf_;
  std::vector<shell::MenuItem> items_;
  std::function<void(std::string_view)> menu_event_;
  std::function<void(std::string)> activation_token_;
  std::function<void(const shell::TrayEvent&)> event_handler_;
  OwnedWidget menu_;
  // The three call back into this object; declared last, they go first.
  std::unique_ptr<DbusmenuExporter> exporter_;
  std::unique_ptr<StatusNotifierItem> item_;
  std::unique_ptr<XembedTrayIcon> fallback_;
};

}  // namespace corvana::platform
