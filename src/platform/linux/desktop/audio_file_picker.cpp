#include "platform/linux/desktop/audio_file_picker.h"

#include "platform/linux/glib_ptr.h"

namespace corvana::platform {
namespace {

// By type for GTK's own chooser; the portal takes MIME types too. The patterns catch files whose
// type the desktop does not know by their contents (an .opus without a shared-mime-info entry).
constexpr const char* kAudioTypes[] = {"audio/*"};
constexpr const char* kAudioPatterns[] = {"*.wav", "*.flac", "*.ogg", "*.oga", "*.opus",
                                          "*.mp3", "*.m4a",  "*.aac", "*.aif", "*.aiff"};

}  // namespace

std::expected<std::optional<std::string>, std::string> GtkAudioFilePicker::pick_audio_file(std::string_view title) {
  const std::string title_text(title);
  auto chooser = GRefPtr<GtkFileChooserNative>::adopt(
      gtk_file_chooser_native_new(title_text.c_str(), parent_(), GTK_FILE_CHOOSER_ACTION_OPEN, "_Import", "_Cancel"));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.get()), TRUE);
  // The chooser takes its own reference; the floating one is sunk there.
  GtkFileFilter* audio = gtk_file_filter_new();
  gtk_file_filter_set_name(audio, "Audio files");
  for (const char* type : kAudioTypes) gtk_file_filter_add_mime_type(audio, type);
  for (const char* pattern : kAudioPatterns) gtk_file_filter_add_pattern(audio, pattern);
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser.get()), audio);

  // GTK's own chooser answers a choice with ACCEPT, the portal's with OK.
  const int response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser.get()));
  if (response != GTK_RESPONSE_ACCEPT && response != GTK_RESPONSE_OK) return std::nullopt;

  GUniquePtr<gchar> file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser.get())));
  if (!file) return std::unexpected(std::string("The chosen file is not on this computer"));
  // The page holds paths as text; a name that is not UTF-8 would not come back as the same file.
  if (!g_utf8_validate(file.get(), -1, nullptr))
    return std::unexpected(std::string("The chosen file's name is not UTF-8 text"));
  return std::string(file.get());
}

}  // namespace corvana::platform
