#include "platform/linux/window/main_window.h"

#include <fmt/format.h>
#include <gdk/gdkx.h>

#include "log/logging.h"
#include "platform/linux/window/context_menu.h"
#include "platform/linux/desktop/desktop_opener.h"
#include "platform/linux/window/page_memory/page_memory_message.h"
#include "platform/linux/window/scheme_handler.h"
#include "shell/content_policy.h"
#include "platform/linux/window/software_gl.h"
#include "shell/window_placement.h"
#include "shell/ipc/ipc_envelope.h"

namespace corvana::platform {
namespace {

const char* request_uri(WebKitNavigationAction* action) {
  return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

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

// The page's web process loads its module from here (see window/page_memory/): the same path from the
// program in the build tree as installed.
std::string web_extensions_directory() {
  const GUniquePtr<gchar> program(g_file_read_link("/proc/self/exe", nullptr));
  if (!program) return {};
  const GUniquePtr<gchar> folder(g_path_get_dirname(program.get()));
  return GUniquePtr<gchar>(g_canonicalize_filename(CORVANA_WEB_EXTENSIONS_FROM_PROGRAM, folder.get())).get();
}

}  // namespace

MainWindow::MainWindow(GtkApplication* application, const shell::ShellConfig& config,
                       const std::vector<std::string>& media_origins, shell::CommandTable commands,
                       std::shared_ptr<shell::EventChannel> events, shell::UrlOpener& opener)
    : page_origin_(config.dev_server_url.empty() ? std::string(kPageOrigin) : shell::origin_of(config.dev_server_url)),
      files_(config.page),
      opener_(opener),
      product_name_(config.identity.product_name),
      version_(config.identity.version),
      context_(GRefPtr<WebKitWebContext>::adopt(webkit_web_context_new())),
      content_(GRefPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new())) {
  // The bridge's long answers are fetched from the page's scheme; the window outlives its context's
  // requests, as its files do.
  register_page_scheme(context_.get(), kPageScheme, files_,
                       AnswerSource{page_origin_, [this](std::uint64_t id, std::size_t index, std::string_view view_uri,
                                                         std::string_view request_origin, std::string_view request_key) {
                                      if (!bridge_) {
                                        return std::expected<shell::PendingAnswers::PieceText, std::string>(
                                            std::unexpected("The page went away"));
                                      }
                                      return bridge_->take_piece(id, index, view_uri, request_origin, request_key);
                                    }},
                       shell::page_content_policy(kPageOrigin, config.connect_origins, media_origins));
  if (const auto modules = web_extensions_directory(); !modules.empty()) {
    webkit_web_context_set_web_extensions_directory(context_.get(), modules.c_str());
  }
  webkit_web_context_set_automation_allowed(context_.get(), config.automation);
  if (config.automation) {
    g_signal_connect(context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  }
  bridge_ = std::make_unique<ScriptBridge>(content_.get(), page_origin_,
                                           std::string(kPageOrigin) + std::string(shell::kAnswerPath),
                                           std::move(commands), std::move(events));

  const auto& settings = config.window;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_application(GTK_WINDOW(window_), application);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* me = static_cast<MainWindow*>(self);
                     me->window_ = nullptr;
                     me->view_ = nullptr;
                   }),
                   this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer self) -> gboolean {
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
                   }),
                   this);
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
  if (settings.transparent) {
    // Without a compositor an RGBA window shows black where the page is transparent; the plain
    // visual shows the window's own background there instead.
    GdkScreen* screen = gtk_widget_get_screen(window_);
    GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
    if (rgba != nullptr && gdk_screen_is_composited(screen)) gtk_widget_set_visual(window_, rgba);
    gtk_widget_set_app_paintable(window_, TRUE);
  }

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                                       content_.get(), "is-controlled-by-automation", config.automation, nullptr));
  bridge_->attach(view_);
  // WebKitWebDriver's screenshots of a view drawn without acceleration never answer (WebKitGTK
  // 2.50), so a window driven by automation keeps the compositor and only paints on the CPU,
  // unless the automation takes no screenshots.
  if (!config.automation || !config.automation_screenshots) {
    draw_without_opengl_on_software(webkit_web_view_get_settings(view_));
  }
  if (log::shell().should_log(spdlog::level::debug)) {
    // The page's console on standard output, for developers who asked for the shell's debug records.
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view_), TRUE);
  }
  if (settings.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  std::vector<const char*> cors_allowlist;
  for (const auto& pattern : config.cors_allowlist) cors_allowlist.push_back(pattern.c_str());
  cors_allowlist.push_back(nullptr);
  webkit_web_view_set_cors_allowlist(view_, cors_allowlist.data());

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*) -> gboolean {
                     return keep_editing_items(menu) ? FALSE : TRUE;
                   }),
                   nullptr);
  // window.close() from the page, or the end of a WebDriver session, closes the window.
  g_signal_connect_swapped(view_, "close", G_CALLBACK(gtk_widget_destroy), window_);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     if (event == WEBKIT_LOAD_STARTED) static_cast<MainWindow*>(self)->bridge_->page_changed();
                   }),
                   this);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  const std::string uri =
      config.dev_server_url.empty() ? page_origin_ + "/" + settings.entry : config.dev_server_url;
  webkit_web_view_load_uri(view_, uri.c_str());
  if (settings.visible) gtk_widget_show(window_);
}

MainWindow::~MainWindow() {
  if (window_ != nullptr) gtk_widget_destroy(window_);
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
  const auto placed = shell::window_position_near({x, y}, {width, height}, {screen.x, screen.y, screen.width, screen.height});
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
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* shown, gint response, gpointer data) {
                     const std::unique_ptr<std::function<void(bool)>> taken(static_cast<std::function<void(bool)>*>(data));
                     gtk_widget_destroy(GTK_WIDGET(shown));
                     (*taken)(response == GTK_RESPONSE_ACCEPT);
                   }),
                   new std::function<void(bool)>(std::move(answered)));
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
  if (view_ == nullptr) return done(std::unexpected(std::string("The window is closed")));
  webkit_web_view_send_message_to_page(
      view_, webkit_user_message_new(kCollectGarbageMessage, nullptr), nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<std::function<void(std::expected<void, std::string>)>> taken(
            static_cast<std::function<void(std::expected<void, std::string>)>*>(data));
        GUniqueOutPtr<GError> error;
        const auto reply = GRefPtr<WebKitUserMessage>::adopt(
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
        if (error) return (*taken)(std::unexpected(fmt::format("The page's memory was not collected: {}", error->message)));
        (*taken)({});
      },
      new std::function<void(std::expected<void, std::string>)>(std::move(done)));
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer self) {
  auto* me = static_cast<MainWindow*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = request_uri(action);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // target=_blank: the link leaves the app through the desktop, never in a web view of ours.
    open_external_link(me->opener_, uri != nullptr ? uri : "");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Main frame and subframes alike stay on the page's own origin.
  if (uri != nullptr && shell::origin_of(uri) == me->page_origin_) return FALSE;
  log::shell().warn("Refused navigation to '{}'", uri != nullptr ? uri : "");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void MainWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  // A crashed or killed web process leaves the window blank while a recording may go on unseen;
  // the page loaded again asks the native side for it and shows its time and Stop.
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                    ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                         : "was ended";
  log::shell().error("The page's web process {}; loading the page again", why);
  webkit_web_view_reload(view);
}

GtkWidget* MainWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  // window.open(url) arrives here rather than as a new-window policy decision.
  const char* uri = request_uri(action);
  open_external_link(static_cast<MainWindow*>(self)->opener_, uri != nullptr ? uri : "");
  return nullptr;
}

void MainWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* me = static_cast<MainWindow*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, me->product_name_.c_str());
  unsigned major = 0;
  unsigned minor = 0;
  unsigned micro = 0;
  std::sscanf(me->version_.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                      static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The driver asks for a browsing context; ours is the one window's view, shown for it.
  g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                     auto* window = static_cast<MainWindow*>(data);
                     if (window->window_ != nullptr) gtk_widget_show(window->window_);
                     return window->view_;
                   }),
                   me);
}

}  // namespace corvana::platform
