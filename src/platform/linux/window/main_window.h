#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/glib_ptr.h"
#include "platform/linux/window/page_automation.h"
#include "platform/linux/window/page_view.h"
#include "shell/facilities.h"
#include "shell/shell_api.h"
#include "shell/window_backdrop.h"

namespace corvana::platform {

// The one window: a fixed-size, undecorated panel, see-through around the page where a compositor
// runs, that hosts the page's view (see PageView) and, when asked for, its automation.
class MainWindow final : public shell::Window, public shell::WindowControl {
 public:
  // `media_origins`: where the page's player may load recordings from.
  MainWindow(GtkApplication* application, const shell::ShellConfig& config,
             const std::vector<std::string>& media_origins, shell::CommandTable commands,
             std::shared_ptr<shell::EventChannel> events, shell::UrlOpener& opener, shell::DroppedFiles& dropped);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow() override;

  std::expected<bool, std::string> is_visible() override;
  std::expected<void, std::string> show() override;
  std::expected<void, std::string> hide() override;
  std::expected<void, std::string> set_focus() override;
  bool is_focused() override;
  void move_near(int x, int y) override;
  void ask(std::string_view question, std::string_view detail, std::string_view accept,
           std::function<void(bool accepted)> answered) override;

  // Presents the window with this token at its next focus: the desktop then lets it take the
  // focus from the application the user was in.
  void use_activation_token(std::string token) { activation_token_ = std::move(token); }
  // Asked when the window is to close; null, or an answer of Close, lets it close.
  void on_close_request(std::function<shell::CloseAnswer()> handler) { close_request_ = std::move(handler); }

  void start_dragging() override;
  void toggle_maximize() override;
  std::expected<void, std::string> hide_window() override { return hide(); }
  void collect_page_garbage(std::function<void(std::expected<void, std::string>)> done) override;

  // Gone once the window was closed; the application then ends.
  bool alive() const { return window_ != nullptr; }
  // For dialogs that belong to the window; null once it was closed.
  GtkWindow* gtk_window() const { return window_ != nullptr ? GTK_WINDOW(window_) : nullptr; }

 private:
  // The toplevel window, its size and hints, its backdrop and its closing; the view is its child.
  void build_window(GtkApplication* application, const shell::WindowSettings& settings);
  static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer self);
  static gboolean on_draw(GtkWidget*, cairo_t* cairo, gpointer self);

  shell::WindowBackdrop backdrop_;
  // The page goes after the window that holds its view.
  PageView page_;
  GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list; cleared on "destroy"
  std::vector<SignalConnection> signals_;
  std::optional<PageAutomation> automation_;
  std::string activation_token_;
  std::function<shell::CloseAnswer()> close_request_;
};

}  // namespace corvana::platform
