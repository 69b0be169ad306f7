// The GTK application behind platform::run_shell: one instance per session (a second launch
// shows the running instance's window), the main window, the tray icon, the shell's facilities and
// the set-up routine.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "log/logging.h"
#include "platform/linux/desktop/autostart_entry.h"
#include "platform/linux/desktop/desktop_notifications.h"
#include "platform/linux/desktop/desktop_opener.h"
#include "platform/linux/desktop/audio_file_picker.h"
#include "platform/linux/desktop/folder_picker.h"
#include "platform/linux/desktop/global_shortcuts.h"
#include "platform/linux/glib_callback.h"
#include "platform/linux/glib_ptr.h"
#include "platform/linux/window/main_window.h"
#include "platform/linux/window/recording_server.h"
#include "platform/linux/desktop/secret_store.h"
#include "platform/linux/window/software_gl.h"
#include "platform/linux/tray/tray_icon.h"
#include "platform/linux/desktop/xdg_autostart.h"
#include "platform/shell_platform.h"
#include "shell/ipc/ipc_envelope.h"
#include "shell/json_store.h"
#include "shell/shell_facilities.h"

namespace corvana::platform {
namespace {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

class GtkShell final : public shell::Application {
 public:
  GtkShell(const shell::ShellConfig& config, shell::ShellHandlers handlers)
      : config_(config),
        handlers_(std::move(handlers)),
        store_(shell::data_directory(environment, config.identity.identifier), environment("HOME").value_or("")),
        credentials_(config.identity.identifier),
        autostart_(autostart_file(environment, config.identity.identifier),
                   running_program_entry(config.identity.product_name, config.identity.identifier)),
        folders_([this]() -> GtkWindow* { return window_ ? window_->gtk_window() : nullptr; }),
        audio_files_([this]() -> GtkWindow* { return window_ ? window_->gtk_window() : nullptr; }),
        notifications_(config.identity.product_name, config.identity.identifier),
        services_{store_,
                  credentials_,
                  [this]() -> shell::WindowControl* { return window_.get(); },
                  opener_,
                  autostart_,
                  folders_,
                  audio_files_,
                  dropped_files_,
                  config.gemini_base_url,
                  "linux",
                  {}} {}
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  std::expected<int, std::string> run() {
    // WebDriver sessions start their own instance, so automation never hands over to a running one.
    // A later launch hands its command line to the running instance and ends with its answer.
    const auto flags =
        static_cast<GApplicationFlags>((config_.automation ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS) |
                                       G_APPLICATION_HANDLES_COMMAND_LINE);
    application_ = GRefPtr<GtkApplication>::adopt(gtk_application_new(config_.identity.identifier.c_str(), flags));
    application_signals_.emplace_back(
        application_.get(), g_signal_connect(application_.get(), "command-line", G_CALLBACK(on_command_line), this));
    // Activation from outside a command line (another instance's g_application_activate).
    application_signals_.emplace_back(application_.get(),
                                      g_signal_connect(application_.get(), "activate", G_CALLBACK(on_activate), this));
    MainLoopSource interrupt(g_unix_signal_add(SIGINT, on_signal, this));
    MainLoopSource terminate(g_unix_signal_add(SIGTERM, on_signal, this));

    std::vector<std::string> arguments = config_.arguments;
    if (arguments.empty()) arguments.push_back(config_.identity.product_name);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int status =
        g_application_run(G_APPLICATION(application_.get()), static_cast<int>(argv.size() - 1), argv.data());

    interrupt.remove();
    terminate.remove();
    tray_deadline_.remove();
    // The tray and the window go before the application they belong to.
    shortcuts_.reset();
    tray_.reset();
    window_.reset();
    if (setup_error_) return std::unexpected(*setup_error_);
    return exit_code_.value_or(status);
  }

  shell::Window* window(std::string_view label) override {
    return window_ && window_->alive() && label == config_.window.label ? window_.get() : nullptr;
  }
  shell::Tray* tray(std::string_view id) override {
    return tray_ && config_.tray && id == config_.tray->id ? tray_.get() : nullptr;
  }
  void on_menu_event(std::function<void(std::string_view)> handler) override { menu_handler_ = std::move(handler); }
  void request_exit(int code) override {
    exit_code_ = code;
    g_application_quit(G_APPLICATION(application_.get()));
  }
  shell::Notifier& notifier() override { return notifications_; }
  void post_after(unsigned milliseconds, std::function<void()> task) override {
    run_on_main_loop_after(milliseconds, std::move(task));
  }

 private:
  static void on_activate(GApplication*, gpointer self) {
    auto* me = static_cast<GtkShell*>(self);
    if (me->window_) return me->show_window();
    me->activate();
  }

  static int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer self) {
    auto* me = static_cast<GtkShell*>(self);
    gint argc = 0;
    GUniquePtr<gchar*> argv(g_application_command_line_get_arguments(command_line, &argc));
    std::vector<std::string> arguments;
    for (gint i = 0; i < argc; ++i) arguments.emplace_back(argv.get()[i]);
    const bool later = me->window_ != nullptr;
    if (!later) me->activate();
    if (me->setup_error_) return 1;
    if (me->handlers_.launch) return me->handlers_.launch(*me, arguments, later);
    if (later) me->show_window();
    return 0;
  }

  void show_window() {
    if (window_ && window_->alive()) {
      (void)window_->show();
      (void)window_->set_focus();
    }
  }

  // Panels register an item or embed an icon within a few hundred milliseconds of start-up; after
  // two seconds without either, this desktop shows no tray (stock GNOME, a bare window manager),
  // and a hidden window would leave the user nothing to click.
  static constexpr guint kTrayDeadlineSeconds = 2;

  static gboolean on_tray_deadline(gpointer self) {
    auto* me = static_cast<GtkShell*>(self);
    // A watcher that is still answering decides for itself; the next check sees its answer.
    if (me->tray_ && me->tray_->registering()) return G_SOURCE_CONTINUE;
    me->tray_deadline_.forget();
    if (me->tray_ && !me->tray_->shown() && me->window_ && me->window_->alive()) {
      log::shell().warn(
          "No tray shows the icon (no StatusNotifierWatcher took the item and no XEmbed tray embedded "
          "it); showing the window");
      (void)me->window_->show();
      (void)me->window_->set_focus();
    }
    return G_SOURCE_REMOVE;
  }

  static gboolean on_signal(gpointer self) {
    auto* me = static_cast<GtkShell*>(self);
    if (me->handlers_.terminate_signal) {
      me->handlers_.terminate_signal(*me);
    } else {
      me->request_exit(0);
    }
    return G_SOURCE_CONTINUE;
  }

  void activate() {
    if (config_.tray) {
      tray_ = std::make_unique<TrayIcon>(
          config_.identity, *config_.tray,
          [this](std::string_view id) {
            if (menu_handler_) menu_handler_(id);
          },
          [this](std::string token) {
            if (window_) window_->use_activation_token(std::move(token));
          });
    }
    std::vector<std::string> media_origins;
    if (handlers_.open_recording) {
      // Without it the page only cannot play recordings; everything else works as before.
      if (auto started = RecordingServer::start(handlers_.open_recording)) {
        recordings_ = std::move(*started);
        services_.recordings_url = recordings_->base_url();
        media_origins.push_back(shell::origin_of(services_.recordings_url));
      } else {
        log::shell().warn("{}", started.error());
      }
    }
    window_ = std::make_unique<MainWindow>(application_.get(), config_, media_origins,
                                           shell::page_commands(handlers_.commands, services_), handlers_.events,
                                           opener_, dropped_files_);
    window_->on_close_request(
        [this] { return handlers_.close_request ? handlers_.close_request(*this) : shell::CloseAnswer::Close; });
    if (tray_) tray_deadline_ = MainLoopSource(g_timeout_add_seconds(kTrayDeadlineSeconds, on_tray_deadline, this));
    if (handlers_.setup) {
      if (auto ready = handlers_.setup(*this); !ready) {
        setup_error_ = ready.error();
        g_application_quit(G_APPLICATION(application_.get()));
        return;
      }
    }
    if (handlers_.global_shortcut && !config_.global_shortcuts.empty()) {
      shortcuts_ = std::make_unique<GlobalShortcuts>(
          config_.global_shortcuts, [this](std::string_view id) { handlers_.global_shortcut(*this, id); });
    }
  }

  const shell::ShellConfig& config_;
  shell::ShellHandlers handlers_;
  shell::JsonStore store_;
  SecretStore credentials_;
  DesktopOpener opener_;
  XdgAutostart autostart_;
  GtkFolderPicker folders_;
  GtkAudioFilePicker audio_files_;
  shell::DroppedFiles dropped_files_;
  DesktopNotifications notifications_;
  shell::ShellServices services_;
  GRefPtr<GtkApplication> application_;
  std::vector<SignalConnection> application_signals_;
  std::unique_ptr<GlobalShortcuts> shortcuts_;
  std::unique_ptr<TrayIcon> tray_;
  std::unique_ptr<RecordingServer> recordings_;
  std::unique_ptr<MainWindow> window_;
  std::function<void(std::string_view)> menu_handler_;
  MainLoopSource tray_deadline_;
  std::optional<int> exit_code_;
  std::optional<std::string> setup_error_;
};

}  // namespace

void post_to_main_loop(std::function<void()> task) { run_on_main_loop(std::move(task)); }

std::expected<int, std::string> run_shell(const shell::ShellConfig& config, shell::ShellHandlers handlers) {
  // Keeping above other windows, staying out of the taskbar and the XEmbed tray are X11 window
  // manager features that Wayland compositors do not offer to clients; XWayland still does. A
  // session without XWayland runs on Wayland all the same.
  gdk_set_allowed_backends("x11,*");
  paint_on_cpu_without_gpu();
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));
  // The icon `make install` puts into the hicolor theme under the identifier.
  gtk_window_set_default_icon_name(config.identity.identifier.c_str());
  GtkShell shell(config, std::move(handlers));
  return shell.run();
}

}  // namespace corvana::platform
