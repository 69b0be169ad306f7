#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "shell/facilities.h"

namespace corvana::platform {

// GtkFileChooserNative for one existing audio file: GTK's own chooser, or the desktop portal's
// where GTK is told to use it. Modal over the window and run in a nested main loop, as the folder
// picker is.
class GtkAudioFilePicker final : public shell::AudioFilePicker {
 public:
  // `parent` names the window the chooser belongs to at the moment it opens; null for none.
  explicit GtkAudioFilePicker(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}

  std::expected<std::optional<std::string>, std::string> pick_audio_file(std::string_view title) override;

 private:
  std::function<GtkWindow*()> parent_;
};

}  // namespace corvana::platform
