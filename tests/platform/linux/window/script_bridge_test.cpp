// The bridge against a real web view in a real window (the desktop test's X server): neither may
// reach into the other once it is gone, in whichever order they go.
#include "platform/linux/window/script_bridge.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "platform/linux/glib_ptr.h"
#include "shell/ipc/ipc_envelope.h"

namespace corvana::platform {
namespace {

constexpr const char* kOrigin = "corvana://localhost";

void run_pending_main_loop_work() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// A window holding a web view on the bridge's content manager, as the main window does; `view` is
// null once WebKit freed it.
struct WindowWithView {
  explicit WindowWithView(WebKitUserContentManager* content)
      : window(gtk_window_new(GTK_WINDOW_TOPLEVEL)),
        view(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr))) {
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  }
  WindowWithView(const WindowWithView&) = delete;
  WindowWithView& operator=(const WindowWithView&) = delete;
  ~WindowWithView() {
    if (view != nullptr) g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    if (window != nullptr) gtk_widget_destroy(window);
  }
  void destroy() { gtk_widget_destroy(std::exchange(window, nullptr)); }

  GtkWidget* window;
  WebKitWebView* view;
};

class ScriptBridgeLifetime : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X server"; }

  std::unique_ptr<ScriptBridge> make_bridge() {
    return std::make_unique<ScriptBridge>(content_.get(), kOrigin,
                                          std::string(kOrigin) + std::string(shell::kAnswerPath),
                                          shell::CommandTable({}), events_);
  }

  GRefPtr<WebKitUserContentManager> content_ =
      GRefPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  std::shared_ptr<shell::EventChannel> events_ = shell::EventChannel::create();
};

// Alt+F4 destroys the window in the main loop; events the recorder sent in that same turn are
// flushed after it, when the view is gone.
TEST_F(ScriptBridgeLifetime, EventsFlushedAfterTheWindowWentNeverReachTheFreedView) {
  const auto bridge = make_bridge();
  WindowWithView shown(content_.get());
  bridge->attach(shown.view);
  events_->send("recording_level", {{"level", 0.5}});
  shown.destroy();
  ASSERT_EQ(shown.view, nullptr) << "the view outlived its window, so nothing here would touch freed memory";
  run_pending_main_loop_work();
  // Sent once the view is gone: nothing is queued for a page that cannot come back.
  events_->send("recording_level", {{"level", 0.7}});
  EXPECT_FALSE(g_main_context_pending(nullptr)) << "an event flush was queued for a view that is gone";
}

TEST_F(ScriptBridgeLifetime, AViewThatOutlivesItsBridgeNeverCallsBackIntoIt) {
  auto bridge = make_bridge();
  WindowWithView shown(content_.get());
  bridge->attach(shown.view);
  bridge.reset();
  events_->send("recording_level", {{"level", 0.5}});
  shown.destroy();
  ASSERT_EQ(shown.view, nullptr);
  run_pending_main_loop_work();
  EXPECT_FALSE(g_main_context_pending(nullptr));
}

}  // namespace
}  // namespace corvana::platform
