#pragma once

#include <gio/gio.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/glib_ptr.h"
#include "shell/shell_api.h"

namespace corvana::platform {

// Shortcuts that work from any application, through the desktop portal's GlobalShortcuts: one
// session, whose shortcuts the desktop lets the user confirm or change. Where the portal or the
// interface is missing, nothing is bound and nothing fails; a desktop's own keyboard settings can
// still run the command-line flags.
class GlobalShortcuts {
 public:
  // `activated` gets a shortcut's id on the main thread each time the user presses it.
  GlobalShortcuts(std::vector<shell::GlobalShortcut> shortcuts, std::function<void(std::string_view id)> activated);
  GlobalShortcuts(const GlobalShortcuts&) = delete;
  GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;
  ~GlobalShortcuts();

 private:
  // A portal call answers through a Request object's Response signal; `then` gets its results.
  void call(const char* method, GVariant* parameters, const std::string& token,
            std::function<void(GVariant* results)> then);
  void bind();
  // Ends waiting for one answer.
  void forget(guint subscription);
  struct Answer;
  static void on_activated(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                           gpointer self);

  std::vector<shell::GlobalShortcut> shortcuts_;
  std::function<void(std::string_view)> activated_;
  GRefPtr<GDBusConnection> connection_;
  GRefPtr<GCancellable> cancellable_;
  std::string session_;
  std::vector<guint> subscriptions_;
  std::set<guint> pending_;  // the Response subscriptions of calls not answered yet
};

}  // namespace corvana::platform
