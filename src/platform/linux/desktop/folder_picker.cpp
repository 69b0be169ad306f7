#include "platform/linux/desktop/folder_picker.h"

#include "platform/linux/glib_ptr.h"

namespace corvana::platform {

std::expected<std::optional<std::string>, std::string> GtkFolderPicker::pick_folder(std::string_view title) {
  const std::string title_text(title);
  auto chooser = GRefPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      title_text.c_str(), parent_(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Choose", "_Cancel"));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.get()), TRUE);
  // GTK's own chooser answers a choice with ACCEPT, the portal's with OK.
  const int response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser.get()));
  if (response != GTK_RESPONSE_ACCEPT && response != GTK_RESPONSE_OK) return std::nullopt;

  GUniquePtr<gchar> folder(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser.get())));
  if (!folder) return std::unexpected(std::string("The chosen folder is not on this computer"));
  // The page holds paths as text; a name that is not UTF-8 would not come back as the same folder.
  if (!g_utf8_validate(folder.get(), -1, nullptr)) {
    return std::unexpected(std::string("The chosen folder's name is not UTF-8 text"));
  }
  return std::string(folder.get());
}

}  // namespace corvana::platform
