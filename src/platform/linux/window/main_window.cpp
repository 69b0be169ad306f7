#include "platform/linux/window/main_window.h"

#include <gdk/gdkx.h>

#include "platform/linux/glib_callback.h"
#include "shell/window_placement.h"

namespace corvana::platform {
namespace {

// A tray click arrives as a D-Bus call, not as a GTK event, so there is no current event time and
// GTK would present the window with the time of the last input it saw itself, which a window
// manager's focus-stealing prevention reads as older than the user's last click elsewhere. The X
// server's time is the moment of the request.
guint32 activation_time(GtkWidget* window) {
  const guint32 event_time = gtk_get_current_event_time();
  if (event_time != GDK_CURRENT_TIME) return event_time;
  GdkWindow* surface = gtk_widget_get_window(window);
  if (surface != nullptr && GDK_IS_X11_WINDOW(surface)) return gdk_x11_get_server_time(surface);
  return GDK_CURRENT_TIME;
}

shell::WindowBackdrop backdrop_on(GdkScreen* screen, bool transparent) {
  return shell::window_backdrop(transparent, gdk_screen_is_composited(screen) != FALSE,
                                gdk_screen_get_rgba_visual(screen) != nullptr);
}

}  // namespace

MainWindow::MainWindow(GtkApplication* application, const shell::ShellConfig& config,
                       const std::vector<std::string>& media_origins, shell::CommandTable commands,
                       std::shared_ptr<shell::EventChannel> events, shell::UrlOpener& opener,
                       shell::DroppedFiles& dropped)
    : backdrop_(backdrop_on(gdk_screen_get_default(), config.window.transparent)),
      page_(config, backdrop_, media_origins, std::move(commands), std::move(events), opener, dropped) {
  build_window(application, config.window);
  if (config.automation) {
    automation_.emplace(page_.context(), config.identity, [this]() -> WebKitWebView* {
      if (window_ != nullptr) gtk_widget_show(window_);
      return page_.view();
    });
  }
  page_.load();
  if (config.window.visible) gtk_widget_show(window_);
}

void MainWindow::build_window(GtkApplication* application, const shell::WindowSettings& settings) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_application(GTK_WINDOW(window_), application);
  signals_.emplace_back(window_,
                        g_signal_connect_swapped(window_, "destroy",
                                                 G_CALLBACK(+[](MainWindow* self) { self->window_ = nullptr; }), this));
  signals_.emplace_back(window_, g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this));
  // The X server answers a time request with a property change event, which the window must
  // receive, or asking for the server's time never returns.
  gtk_widget_add_events(window_, GDK_PROPERTY_CHANGE_MASK);
  gtk_widget_set_name(window_, settings.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window_), settings.title.c_str());
  gtk_window_set_decorated(GTK_WINDOW(window_), settings.decorated);
  gtk_window_set_resizable(GTK_WINDOW(window_), settings.resizable);
  gtk_widget_set_size_request(window_, settings.width, settings.height);
  gtk_window_set_default_size(GTK_WINDOW(window_), settings.width, settings.height);
  gtk_window_set_keep_above(GTK_WINDOW(window_), settings.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), settings.skip_taskbar);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window_), settings.skip_taskbar);
  // The window paints its backdrop itself, before the page's first frame and wherever the page
  // paints nothing: clear where a compositor blends it, the page's background anywhere else, where
  // the theme's window colour or an RGBA visual's transparent black would show instead.
  if (backdrop_.rgba_visual) gtk_widget_set_visual(window_, gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_)));
  gtk_widget_set_app_paintable(window_, TRUE);
  signals_.emplace_back(window_, g_signal_connect(window_, "draw", G_CALLBACK(on_draw), this));

  GtkWidget* view = GTK_WIDGET(page_.view());
  // window.close() from the page, or the end of a WebDriver session, closes the window.
  signals_.emplace_back(view, g_signal_connect_swapped(view, "close", G_CALLBACK(+[](MainWindow* self) {
                                                         if (self->window_ != nullptr)
                                                           gtk_widget_destroy(self->window_);
                                                       }),
                                                       this));
  gtk_container_add(GTK_CONTAINER(window_), view);
  gtk_widget_show(view);
}

MainWindow::~MainWindow() {
  if (window_ != nullptr) gtk_widget_destroy(window_);
}

gboolean MainWindow::on_delete(GtkWidget* widget, GdkEvent*, gpointer self) {
  auto* me = static_cast<MainWindow*>(self);
  if (!me->close_request_) return FALSE;
  switch (me->close_request_()) {
    case shell::CloseAnswer::Close:
      return FALSE;
    case shell::CloseAnswer::Hide:
      gtk_widget_hide(widget);
      return TRUE;
    case shell::CloseAnswer::Keep:
      return TRUE;
  }
  return FALSE;
}

gboolean MainWindow::on_draw(GtkWidget*, cairo_t* cairo, gpointer self) {
  const shell::Rgba colour = static_cast<MainWindow*>(self)->backdrop_.window;
  cairo_save(cairo);
  cairo_set_source_rgba(cairo, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0);
  cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cairo);
  cairo_restore(cairo);
  // The view draws over it.
  return FALSE;
}

std::expected<bool, std::string> MainWindow::is_visible() {
  if (window_ == nullptr) return std::unexpected(std::string("The window is closed"));
  return gtk_widget_get_visible(window_) != FALSE;
}

std::expected<void, std::string> MainWindow::show() {
  if (window_ == nullptr) return std::unexpected(std::string("The window is closed"));
  gtk_widget_show(window_);
  return {};
}

std::expected<void, std::string> MainWindow::hide() {
  if (window_ == nullptr) return std::unexpected(std::string("The window is closed"));
  gtk_widget_hide(window_);
  return {};
}

std::expected<void, std::string> MainWindow::set_focus() {
  if (window_ == nullptr) return std::unexpected(std::string("The window is closed"));
  if (!activation_token_.empty()) {
    // GTK hands the token to the desktop with the next present: the XDG activation token on
    // Wayland, the startup notification id on X11.
    gtk_window_set_startup_id(GTK_WINDOW(window_), activation_token_.c_str());
    activation_token_.clear();
  }
  gtk_window_present_with_time(GTK_WINDOW(window_), activation_time(window_));
  return {};
}

bool MainWindow::is_focused() {
  return window_ != nullptr && gtk_widget_get_visible(window_) && gtk_window_is_active(GTK_WINDOW(window_));
}

void MainWindow::move_near(int x, int y) {
  if (window_ == nullptr) return;
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  if (monitor == nullptr) return;
  GdkRectangle screen{};
  gdk_monitor_get_workarea(monitor, &screen);
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  const auto placed =
      shell::window_position_near({x, y}, {width, height}, {screen.x, screen.y, screen.width, screen.height});
  gtk_window_move(GTK_WINDOW(window_), placed.x, placed.y);
}

void MainWindow::ask(std::string_view question, std::string_view detail, std::string_view accept,
                     std::function<void(bool accepted)> answered) {
  if (window_ == nullptr) return answered(false);
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "%s", std::string(question).c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", std::string(detail).c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, std::string(accept).c_str(),
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  // The window floats above others; its question must not end up behind it.
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  // The dialog answers once and is destroyed with its answer; the answer's holder goes with it.
  using Answered = UserData<void(bool)>;
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* shown, gint response, gpointer data) {
        const bool accepted = response == GTK_RESPONSE_ACCEPT;
        Answered::Function answer = std::move(Answered::of(data));
        gtk_widget_destroy(GTK_WIDGET(shown));
        if (answer) answer(accepted);
      }),
      Answered::hand_over(std::move(answered)), [](gpointer data, GClosure*) { Answered::destroy(data); },
      GConnectFlags{});
  gtk_widget_show(dialog);
}

void MainWindow::start_dragging() {
  if (window_ == nullptr) return;
  // The press that started the drag happened in the page; ask the pointer where it is now.
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
}

void MainWindow::toggle_maximize() {
  if (window_ == nullptr) return;
  if (gtk_window_is_maximized(GTK_WINDOW(window_))) {
    gtk_window_unmaximize(GTK_WINDOW(window_));
  } else {
    gtk_window_maximize(GTK_WINDOW(window_));
  }
}

void MainWindow::collect_page_garbage(std::function<void(std::expected<void, std::string>)> done) {
  page_.collect_garbage(std::move(done));
}

}  // namespace corvana::platform
