#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/linux/glib_ptr.h"
#include "shell/shell_api.h"

namespace corvana::platform {

// WebKitWebDriver's sessions on the page's web context: each is told the program's name and
// version (the driver's browserName), and gets the one window's view as its browsing context.
class PageAutomation {
 public:
  // `present`: shows the window and answers its view, null once the window is gone.
  PageAutomation(WebKitWebContext* context, const shell::AppIdentity& identity,
                 std::function<WebKitWebView*()> present);
  PageAutomation(const PageAutomation&) = delete;
  PageAutomation& operator=(const PageAutomation&) = delete;

 private:
  static void on_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);

  std::string product_name_;
  std::string version_;
  std::function<WebKitWebView*()> present_;
  std::vector<SignalConnection> signals_;
};

}  // namespace corvana::platform
