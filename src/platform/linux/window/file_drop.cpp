#include "platform/linux/window/file_drop.h"

#include <string_view>

#include "log/logging.h"

namespace corvana::platform {
namespace {

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_uris(GdkDragContext* context) {
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list()) return true;
  }
  return false;
}

std::vector<std::string> files_in(GtkSelectionData* data) {
  const GUniquePtr<gchar*> uris(gtk_selection_data_get_uris(data));
  return dropped_local_files(uris.get());
}

}  // namespace

std::vector<std::string> dropped_local_files(const char* const* uris) {
  std::vector<std::string> paths;
  for (; uris != nullptr && *uris != nullptr; ++uris) {
    GUniqueOutPtr<gchar> host;
    const GUniquePtr<gchar> path(g_filename_from_uri(*uris, host.out(), nullptr));
    // A host names the machine the file is on: this one only by its own name.
    const bool here =
        !host || std::string_view(host.get()) == "localhost" || std::string_view(host.get()) == g_get_host_name();
    if (path && here && g_utf8_validate(path.get(), -1, nullptr)) paths.emplace_back(path.get());
  }
  return paths;
}

FileDrop::FileDrop(GtkWidget* view, Handlers handlers) : handlers_(std::move(handlers)) {
  // Connected before WebKit's own handlers, which its class runs last.
  signals_.emplace_back(view, g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), this));
  signals_.emplace_back(view, g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), this));
  signals_.emplace_back(view, g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), this));
  signals_.emplace_back(view, g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), this));
}

void FileDrop::set_over(bool over) {
  if (over == over_) return;
  over_ = over;
  if (handlers_.hover) handlers_.hover(over);
}

gboolean FileDrop::on_motion(GtkWidget* view, GdkDragContext* context, gint, gint, guint time, gpointer self) {
  auto* me = static_cast<FileDrop*>(self);
  if (!offers_uris(context)) return FALSE;
  if (context != me->drag_) {
    log::shell().debug("A drag of URIs came over the window");
    // A new drag: its URIs are read now, so that a link's shows no drop target.
    me->drag_ = context;
    me->holds_files_.reset();
    me->dropping_ = false;
    gtk_drag_get_data(view, context, uri_list(), time);
    return TRUE;
  }
  if (me->holds_files_) {
    gdk_drag_status(context, *me->holds_files_ ? GDK_ACTION_COPY : static_cast<GdkDragAction>(0), time);
    me->set_over(*me->holds_files_);
  }
  return TRUE;
}

void FileDrop::on_leave(GtkWidget* view, GdkDragContext* context, guint, gpointer self) {
  auto* me = static_cast<FileDrop*>(self);
  if (context != me->drag_) return;
  g_signal_stop_emission_by_name(view, "drag-leave");
  // Also sent right before a drop, which reads the URIs again. Forgotten here, a context that a
  // later drag happens to get at the same address is never taken for this one.
  me->drag_ = nullptr;
  me->holds_files_.reset();
  me->set_over(false);
}

gboolean FileDrop::on_drop(GtkWidget* view, GdkDragContext* context, gint, gint, guint time, gpointer self) {
  auto* me = static_cast<FileDrop*>(self);
  if (!offers_uris(context)) return FALSE;
  me->drag_ = context;
  me->dropping_ = true;
  gtk_drag_get_data(view, context, uri_list(), time);
  return TRUE;
}

void FileDrop::on_data(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
                       gpointer self) {
  auto* me = static_cast<FileDrop*>(self);
  if (!offers_uris(context)) return;
  // Every drag of URIs is ours, so WebKit asked for none of these: a look that came back after its
  // drag left is no one's.
  g_signal_stop_emission_by_name(view, "drag-data-received");
  if (context != me->drag_) return;
  auto paths = files_in(data);
  log::shell().debug("The drag's URIs hold {} local file(s){}", paths.size(), me->dropping_ ? ", dropped" : "");
  if (!me->dropping_) {
    me->holds_files_ = !paths.empty();
    gdk_drag_status(context, paths.empty() ? static_cast<GdkDragAction>(0) : GDK_ACTION_COPY, time);
    me->set_over(!paths.empty());
    return;
  }
  me->drag_ = nullptr;
  me->dropping_ = false;
  me->set_over(false);
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  if (!paths.empty() && me->handlers_.dropped) me->handlers_.dropped(std::move(paths));
}

}  // namespace corvana::platform
