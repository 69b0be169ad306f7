#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/linux/glib_ptr.h"

namespace corvana::platform {

// The tray icon for XEmbed system trays (trayer, older panels): a GtkStatusIcon, shown while no
// StatusNotifierWatcher holds the item.
class XembedTrayIcon {
 public:
  // `image` may be null. `name` is the icon window's WM_CLASS and WM_NAME; `tooltip` also its title,
  // since the product name names the main window alone.
  XembedTrayIcon(GdkPixbuf* image, const std::string& name, const std::string& tooltip, std::function<void()> activate,
                 std::function<void()> popup_menu);
  XembedTrayIcon(const XembedTrayIcon&) = delete;
  XembedTrayIcon& operator=(const XembedTrayIcon&) = delete;
  ~XembedTrayIcon();

  void set_visible(bool visible);
  // `image` may be null.
  void set_image(GdkPixbuf* image);
  void set_tooltip(const std::string& tooltip);
  // The icon's centre on the screen, when it is embedded.
  std::optional<std::pair<int, int>> centre() const;
  // Visible and embedded by a tray.
  bool shown() const;

 private:
  std::function<void()> activate_;
  std::function<void()> popup_menu_;
  GRefPtr<GtkStatusIcon> icon_;
  // After the icon: disconnected before it goes, should GTK hold on to it a moment longer.
  SignalConnection activated_;
  SignalConnection popup_requested_;
};

}  // namespace corvana::platform
