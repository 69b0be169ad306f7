#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/regular_file.h"
#include "shell/page/embedded_files.h"
#include "shell/ipc/event_channel.h"
#include "shell/ipc/command_table.h"

namespace corvana::shell {

struct AppIdentity {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse-domain; also the single-instance and data-directory name
};

struct WindowSettings {
  std::string label;
  std::string title;
  int width = 0;  // content area, logical pixels
  int height = 0;
  bool resizable = false;
  bool decorated = false;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool visible = false;
  std::string entry;  // the embedded document loaded at creation, e.g. "index.html"
};

struct TraySettings {
  std::string id;
  std::string tooltip;
  const EmbeddedFile* icon = nullptr;            // PNG, drawn as a monochrome template image
  const EmbeddedFile* recording_icon = nullptr;  // PNG: the same image marked as recording
};

// Which of the tray's two images it shows.
enum class TrayLook { Idle, Recording };

struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};

// A click on the tray icon, the only event a tray reports: the primary one (a left click, a host's
// Activate) or the middle one (a host's SecondaryActivate). A right click opens the menu.
enum class MouseButton { Left, Middle };
struct TrayEvent {
  MouseButton button = MouseButton::Left;
  // Where the host says the icon is, in screen pixels, when it says so (a StatusNotifierItem's
  // Activate(x, y); 0, 0 means the host does not know).
  std::optional<std::pair<int, int>> position;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual std::expected<bool, std::string> is_visible() = 0;
  virtual std::expected<void, std::string> show() = 0;
  virtual std::expected<void, std::string> hide() = 0;
  virtual std::expected<void, std::string> set_focus() = 0;
  // Whether the window has the keyboard focus, that is, whether the user is looking at it.
  virtual bool is_focused() = 0;
  // Places the window next to a point of the screen (a tray icon's), kept inside that screen.
  virtual void move_near(int x, int y) = 0;
  // Asks the user a yes-or-no question over the window; `answered` gets true for `accept`, a
  // button label whose "_" marks its access key.
  virtual void ask(std::string_view question, std::string_view detail, std::string_view accept,
                   std::function<void(bool accepted)> answered) = 0;
};

class Tray {
 public:
  virtual ~Tray() = default;
  virtual std::expected<void, std::string> set_menu(std::vector<MenuItem> items) = 0;
  virtual void on_event(std::function<void(const TrayEvent&)> handler) = 0;
  virtual void set_look(TrayLook look, std::string_view tooltip) = 0;
  // Whether a panel shows the icon now.
  virtual bool shown() const = 0;
};

// A message for the desktop's notification area. Each `kind` has at most one on screen: a newer
// one of the same kind replaces it.
struct Notification {
  std::string kind;
  std::string summary;
  std::string body;
  // The one button, where the notification server offers buttons: its key and its label.
  std::string action;
  std::string action_label;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // `invoked` is called on the main thread with the action's key when the user presses the
  // button. Without a notification service nothing is shown and nothing fails.
  virtual void show(const Notification& notification, std::function<void(std::string_view action)> invoked) = 0;
};

// What the set-up routine and the handlers reach the running application through.
class Application {
 public:
  virtual ~Application() = default;
  virtual Window* window(std::string_view label) = 0;
  virtual Tray* tray(std::string_view id) = 0;
  virtual void on_menu_event(std::function<void(std::string_view item_id)> handler) = 0;
  virtual void request_exit(int code) = 0;
  virtual Notifier& notifier() = 0;
  // Runs `task` on the main thread once, `milliseconds` from now.
  virtual void post_after(unsigned milliseconds, std::function<void()> task) = 0;
};

// A key combination that works from any application, where the desktop offers them; the user may
// confirm or change it in the desktop's own dialog.
struct GlobalShortcut {
  std::string id;
  std::string description;
  std::string preferred_trigger;  // in the portal's shortcut notation: "CTRL+ALT+r"
};

// What the user asked of the window by closing it (Alt+F4, a window manager's close button).
enum class CloseAnswer { Close, Hide, Keep };

// Everything the platform shell is built from.
struct ShellConfig {
  AppIdentity identity;
  // The program's command line, its name first; handed to the launch handler of the instance that
  // runs, which may be another process.
  std::vector<std::string> arguments;
  WindowSettings window;
  std::optional<TraySettings> tray;
  EmbeddedFileSet page;
  std::string dev_server_url;  // not empty: load the page from there instead of the embedded files
  bool automation = false;     // let WebKitWebDriver drive the window
  // Under automation, keep what WebKitWebDriver's screenshots need, even where a user's window
  // would draw otherwise.
  bool automation_screenshots = true;
  // What the page's facility `gemini_base_url` answers.
  std::string gemini_base_url;
  // URL patterns whose servers the page may call without waiting on a CORS preflight.
  std::vector<std::string> cors_allowlist;
  std::vector<GlobalShortcut> global_shortcuts;
  // Origins besides its own that the embedded page may send requests to (its Content-Security-Policy).
  std::vector<std::string> connect_origins;
};

struct ShellHandlers {
  // The program's commands; the shell adds its facilities to them in the page's one table. Their
  // bodies run on the command worker, so they must not touch the window.
  std::vector<Command> commands;
  // What the native side sends the page; may be null.
  std::shared_ptr<EventChannel> events;
  // Called once when the event loop starts, after the tray icon and the window exist.
  std::function<std::expected<void, std::string>(Application&)> setup;
  // SIGINT or SIGTERM arrived; the handler decides how to end.
  std::function<void(Application&)> terminate_signal;
  // A launch of the program, this one or a later one, with its arguments (the program's name
  // first); a later launch ends with the answer as its exit code. Null: a launch shows the window.
  // `later` tells a later launch from this one.
  std::function<int(Application&, const std::vector<std::string>& arguments, bool later)> launch;
  // The window is asked to close; null: it closes.
  std::function<CloseAnswer(Application&)> close_request;
  // One of the configured global shortcuts was pressed.
  std::function<void(Application&, std::string_view id)> global_shortcut;
  // Opens the recording the page plays by its file name (see kRecordingRoute), on a worker thread
  // of the shell's, never the main thread, since it may wait for the state lock; null: the page
  // plays nothing.
  std::function<std::expected<base::OpenedFile, std::string>(std::string_view name)> open_recording;
};

}  // namespace corvana::shell
