#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  const EmbeddedFile* icon = nullptr;  // PNG, drawn as a monochrome template image
};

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
};

class Window {
 public:
  virtual ~Window() = default;
  virtual std::expected<bool, std::string> is_visible() = 0;
  virtual std::expected<void, std::string> show() = 0;
  virtual std::expected<void, std::string> hide() = 0;
  virtual std::expected<void, std::string> set_focus() = 0;
};

class Tray {
 public:
  virtual ~Tray() = default;
  virtual std::expected<void, std::string> set_menu(std::vector<MenuItem> items) = 0;
  virtual void on_event(std::function<void(const TrayEvent&)> handler) = 0;
};

// What the set-up routine and the handlers reach the running application through.
class Application {
 public:
  virtual ~Application() = default;
  virtual Window* window(std::string_view label) = 0;
  virtual Tray* tray(std::string_view id) = 0;
  virtual void on_menu_event(std::function<void(std::string_view item_id)> handler) = 0;
  virtual void request_exit(int code) = 0;
};

// Everything the platform shell is built from.
struct ShellConfig {
  AppIdentity identity;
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
};

}  // namespace corvana::shell
