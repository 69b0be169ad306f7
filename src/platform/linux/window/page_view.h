#pragma once

#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/glib_ptr.h"
#include "platform/linux/window/file_drop.h"
#include "platform/linux/window/script_bridge.h"
#include "shell/dropped_files.h"
#include "shell/facilities.h"
#include "shell/page/file_server.h"
#include "shell/shell_api.h"
#include "shell/window_backdrop.h"

namespace corvana::platform {

// The web view that shows the page: its own web context serving the page's files under the page's
// scheme, the bridge, the view's settings and the navigation rules.
class PageView {
 public:
  // `backdrop`: what the view and the page's root paint where the page itself paints nothing.
  // `media_origins`: where the page's player may load recordings from. Files dropped on the view
  // wait in `dropped` for the page to take them.
  PageView(const shell::ShellConfig& config, const shell::WindowBackdrop& backdrop,
           const std::vector<std::string>& media_origins, shell::CommandTable commands,
           std::shared_ptr<shell::EventChannel> events, shell::UrlOpener& opener, shell::DroppedFiles& dropped);
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;
  ~PageView();

  WebKitWebContext* context() const { return context_.get(); }
  // Null once the window that holds the view was destroyed.
  WebKitWebView* view() const { return destroyed_ ? nullptr : view_.get(); }
  // Loads the page's entry, or the development server's page.
  void load();
  void collect_garbage(std::function<void(std::expected<void, std::string>)> done);

 private:
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer);

  std::string page_origin_;
  std::string entry_uri_;
  shell::FileServer files_;
  shell::UrlOpener& opener_;
  // Destruction runs upwards: the view goes first, and the context's requests never outlive the
  // files they read nor the bridge whose answers they take. The bridge holds the content manager
  // it unregisters from itself.
  std::unique_ptr<ScriptBridge> bridge_;
  GRefPtr<WebKitWebContext> context_;
  GRefPtr<WebKitUserContentManager> content_;
  GRefPtr<WebKitWebView> view_;  // sunk here; the window holds it as its child too
  bool destroyed_ = false;
  std::vector<SignalConnection> signals_;
  std::optional<FileDrop> file_drop_;
};

}  // namespace corvana::platform
