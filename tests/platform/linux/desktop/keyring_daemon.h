#pragma once

// gnome-keyring-daemon as a child of the test, on the session bus the test runs in, with its
// keyrings in a folder of its own. Its prompts go to the prompter the test names, so a test can
// answer the unlock and create prompts that a desktop shows the user.
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/glib_ptr.h"

namespace corvana::platform::testing {

class KeyringDaemon {
 public:
  // With a password, the daemon creates the "login" collection, unlocked and the default; without
  // one, it starts with no collection at all.
  KeyringDaemon(const std::filesystem::path& data_home, const std::string& prompter,
                const std::optional<std::string>& password) {
    std::filesystem::create_directories(data_home);
    GStrv env = g_get_environ();
    env = g_environ_setenv(env, "XDG_DATA_HOME", data_home.c_str(), TRUE);
    env = g_environ_setenv(env, "GNOME_KEYRING_TEST_PROMPTER", prompter.c_str(), TRUE);
    const std::unique_ptr<gchar*, decltype(&g_strfreev)> owned_env(env, g_strfreev);
    std::vector<const char*> argv = {"gnome-keyring-daemon", "--foreground", "--components=secrets"};
    if (password) argv.push_back("--unlock");
    argv.push_back(nullptr);
    gint input = -1;
    GUniqueOutPtr<GError> error;
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
    started_ = g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv.data()), env, flags, nullptr, nullptr, &pid_,
                                        &input, nullptr, nullptr, error.out());
    if (!started_) {
      error_ = error->message;
      return;
    }
    if (password) (void)!::write(input, password->data(), password->size());
    ::close(input);
    wait_for_service();
  }
  KeyringDaemon(const KeyringDaemon&) = delete;
  KeyringDaemon& operator=(const KeyringDaemon&) = delete;
  ~KeyringDaemon() {
    if (!started_) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    g_spawn_close_pid(pid_);
  }

  // Empty once the daemon serves the Secret Service; otherwise why not.
  const std::string& error() const { return error_; }

 private:
  // Watches the bus name instead of polling it: the main loop turns until the daemon owns it.
  void wait_for_service() {
    struct Watch {
      bool appeared = false;
      bool timed_out = false;
    } watch;
    const guint id = g_bus_watch_name(
        G_BUS_TYPE_SESSION, "org.freedesktop.secrets", G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer data) { static_cast<Watch*>(data)->appeared = true; },
        nullptr, &watch, nullptr);
    // A daemon that has not claimed its name within this long on a loaded machine never will.
    const guint limit = g_timeout_add_seconds(
        20,
        [](gpointer data) -> gboolean {
          static_cast<Watch*>(data)->timed_out = true;
          return G_SOURCE_REMOVE;
        },
        &watch);
    while (!watch.appeared && !watch.timed_out) g_main_context_iteration(nullptr, TRUE);
    g_bus_unwatch_name(id);
    if (!watch.timed_out) g_source_remove(limit);
    if (!watch.appeared) error_ = "gnome-keyring-daemon did not claim org.freedesktop.secrets";
  }

  GPid pid_ = 0;
  bool started_ = false;
  std::string error_;
};

}  // namespace corvana::platform::testing
