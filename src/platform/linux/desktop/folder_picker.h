#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "shell/facilities.h"

namespace corvana::platform {

// GtkFileChooserNative: GTK's own chooser, or the desktop portal's where GTK is told to use it
// (inside a sandbox, or with GTK_USE_PORTAL=1 as some desktops set). Runs on the main thread and
// waits in a nested main loop, so the window keeps drawing and the page keeps its answers coming.
class GtkFolderPicker final : public shell::FolderPicker {
 public:
  // `parent` names the window the chooser belongs to at the moment it opens; null for none.
  explicit GtkFolderPicker(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}

  std::expected<std::optional<std::string>, std::string> pick_folder(std::string_view title) override;

 private:
  std::function<GtkWindow*()> parent_;
};

}  // namespace corvana::platform
