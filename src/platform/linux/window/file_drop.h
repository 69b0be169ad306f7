#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/glib_ptr.h"

namespace corvana::platform {

// The local files among a drop's URIs, as paths: file: URIs only (a link's http: URI is no file)
// whose paths are UTF-8, as the page holds paths as text.
std::vector<std::string> dropped_local_files(const char* const* uris);

// Files dragged from the desktop onto the page's view are taken here, from GTK, before WebKit sees
// the drag: WebKit hands the page a dropped file's name and bytes but never its path, and an
// import reads the file where it lies. Drags that offer no URI list (a text) stay WebKit's; one
// whose URIs name no local file (a link) is looked at, shows nothing and drops nothing.
class FileDrop {
 public:
  struct Handlers {
    std::function<void(bool over)> hover;  // a drag of files came over the view, or left it
    std::function<void(std::vector<std::string> paths)> dropped;
  };

  FileDrop(GtkWidget* view, Handlers handlers);
  FileDrop(const FileDrop&) = delete;
  FileDrop& operator=(const FileDrop&) = delete;

 private:
  static gboolean on_motion(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
  static void on_leave(GtkWidget* view, GdkDragContext* context, guint time, gpointer self);
  static gboolean on_drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
  static void on_data(GtkWidget* view, GdkDragContext* context, gint x, gint y, GtkSelectionData* data, guint info,
                      guint time, gpointer self);

  void set_over(bool over);

  Handlers handlers_;
  // The drag being looked at, compared only: GTK keeps it alive while it lasts.
  GdkDragContext* drag_ = nullptr;
  std::optional<bool> holds_files_;  // known once its URIs have been read
  bool dropping_ = false;
  bool over_ = false;
  std::vector<SignalConnection> signals_;
};

}  // namespace corvana::platform
