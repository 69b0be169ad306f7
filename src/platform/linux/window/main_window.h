#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/glib_ptr.h"
#include "platform/linux/window/script_bridge.h"
#include "shell/facilities.h"
#include "shell/page/file_server.h"
#include "shell/shell_api.h"

namespace corvana::platform {

inline constexpr const char* kPageScheme = "corvana";
inline constexpr const char* kPageOrigin = "corvana://localhost";

// The one window: a fixed-size, undecorated, transparent panel that hosts the web view showing the
// page, with the bridge, the page's file server and the navigation rules.
class MainWindow final : public shell::Window, public shell::WindowControl {
 public:
  // `media_origins`: where the page's player may load recordings from.
  MainWindow(GtkApplication* application, const shell::ShellConfig& config, const std::vector<std::string>& media_origins,
             shell::CommandTable commands, std::shared_ptr<shell::EventChannel> events, shell::UrlOpener& opener);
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
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);

  std::string page_origin_;
  shell::FileServer files_;
  shell::UrlOpener& opener_;
  std::string product_name_;
  std::string version_;
  // Declaration order is destruction order in reverse: the bridge unregisters from the content
  // manager, the view goes with the window, and the context and files outlive both.
  GRefPtr<WebKitWebContext> context_;
  GRefPtr<WebKitUserContentManager> content_;
  std::unique_ptr<ScriptBridge> bridge_;
  GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list; cleared on "destroy"
  WebKitWebView* view_ = nullptr;
  std::string activation_token_;
  std::function<shell::CloseAnswer()> close_request_;
};

}  // namespace corvana::platform
