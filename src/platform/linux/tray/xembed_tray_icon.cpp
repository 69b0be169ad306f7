/*
 * Puts an icon into an XEmbed tray through GtkStatusIcon and passes its two signals on to the
 * callbacks given at construction. The setters forward to GTK, and centre() and shown() ask it
 * afresh on each call, since a tray can take or drop the icon at any time.
 */
#include "platform/linux/tray/xembed_tray_icon.h"

namespace corvana::platform {

// GtkStatusIcon is deprecated in favour of StatusNotifierItem, but it is the only way into an XEmbed
// tray.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

XembedTrayIcon::XembedTrayIcon(GdkPixbuf* image, const std::string& name, const std::string& tooltip,
                               std::function<void()> activate, std::function<void()> popup_menu)
    : activate_(std::move(activate)),
      popup_menu_(std::move(popup_menu)),
      icon_(GRefPtr<GtkStatusIcon>::adopt(image != nullptr ? gtk_status_icon_new_from_pixbuf(image)
                                                           : gtk_status_icon_new())) {
  gtk_status_icon_set_name(icon_.get(), name.c_str());
  gtk_status_icon_set_title(icon_.get(), tooltip.c_str());
  gtk_status_icon_set_tooltip_text(icon_.get(), tooltip.c_str());
  activated_ = SignalConnection(
      icon_.get(), g_signal_connect(icon_.get(), "activate", G_CALLBACK(+[](GtkStatusIcon*, gpointer self) {
                                      auto* me = static_cast<XembedTrayIcon*>(self);
                                      if (me->activate_) me->activate_();
                                    }),
                                    this));
  // GTK passes the button and the time; both are dropped, as the callback takes no arguments.
  popup_requested_ =
      SignalConnection(icon_.get(), g_signal_connect(icon_.get(), "popup-menu",
                                                     G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer self) {
                                                       auto* me = static_cast<XembedTrayIcon*>(self);
                                                       if (me->popup_menu_) me->popup_menu_();
                                                     }),
                                                     this));
}

XembedTrayIcon::~XembedTrayIcon() {
  // A tray may still hold the icon's window for a moment; hidden, it is gone from the tray at once.
  gtk_status_icon_set_visible(icon_.get(), FALSE);
}

void XembedTrayIcon::set_visible(bool visible) { gtk_status_icon_set_visible(icon_.get(), visible); }

void XembedTrayIcon::set_image(GdkPixbuf* image) {
  // Null keeps the image shown so far.
  if (image != nullptr) gtk_status_icon_set_from_pixbuf(icon_.get(), image);
}

void XembedTrayIcon::set_tooltip(const std::string& tooltip) {
  gtk_status_icon_set_tooltip_text(icon_.get(), tooltip.c_str());
}

std::optional<std::pair<int, int>> XembedTrayIcon::centre() const {
  GdkRectangle area{};
  // GTK answers false when it cannot tell where the icon is, and the caller then gets no position.
  if (!gtk_status_icon_get_geometry(icon_.get(), nullptr, &area, nullptr)) return std::nullopt;
  // Whole pixels, rounded down: an icon at x 100 and 23 wide gives 100 + 11 = 111.
  return std::pair{area.x + area.width / 2, area.y + area.height / 2};
}

bool XembedTrayIcon::shown() const {
  // Visible merely repeats what set_visible() asked for; being embedded is the tray's part, and
  // both are needed.
  return gtk_status_icon_get_visible(icon_.get()) && gtk_status_icon_is_embedded(icon_.get());
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace corvana::platform
