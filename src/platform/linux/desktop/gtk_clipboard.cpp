#include "platform/linux/desktop/gtk_clipboard.h"

#include <gtk/gtk.h>

#include "platform/clipboard_platform.h"

namespace corvana {

std::unique_ptr<shell::Clipboard> make_desktop_clipboard() { return std::make_unique<platform::GtkTextClipboard>(); }

namespace platform {

std::expected<void, std::string> GtkTextClipboard::set_text(std::string_view text) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::unexpected("No display to hold the clipboard");
  // GTK copies the text and answers every paste from it until another program takes the clipboard.
  gtk_clipboard_set_text(gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD), text.data(),
                         static_cast<gint>(text.size()));
  return {};
}

}  // namespace platform
}  // namespace corvana
