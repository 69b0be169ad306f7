#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/ipc/failure.h"

namespace corvana::shell {

// The per-user credential store: one secret per account under the application's service name.
// Every call returns at once and answers through its callback once, later, on the main thread: a
// store may ask the user first (to unlock or create a keyring) or not answer at all, so each call
// ends with a failure after a bounded time instead.
class CredentialStore {
 public:
  // Failures carry no_credential_store where no store runs at all, so the page can keep the key
  // for the session instead.
  using Secret = std::expected<std::optional<std::string>, Failure>;
  using Done = std::expected<void, Failure>;

  virtual ~CredentialStore() = default;
  virtual void get(std::string_view account, std::function<void(Secret)> answer) = 0;
  virtual void set(std::string_view account, std::string_view secret, std::function<void(Done)> answer) = 0;
  // A missing entry counts as deleted.
  virtual void remove(std::string_view account, std::function<void(Done)> answer) = 0;
};

// What the page may do to its own window.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual void start_dragging() = 0;
  virtual void toggle_maximize() = 0;
  // Hides the window as the tray's click does; the page lives on behind it.
  virtual std::expected<void, std::string> hide_window() = 0;
  // Collects the page's JavaScript garbage now and answers once it is gone, on the main thread. A
  // page that let go of a large Blob (a request's body) otherwise keeps it, and the network
  // process its bytes, until its own collector happens to run.
  virtual void collect_page_garbage(std::function<void(std::expected<void, std::string>)> done) = 0;
};

// Hands a URL to the desktop's default handler for its scheme.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual std::expected<void, std::string> open(std::string_view url) = 0;
};

// Whether the program starts with the user's desktop session. Both calls answer the state as the
// system holds it, read back after any change, never a remembered choice.
class SessionAutostart {
 public:
  virtual ~SessionAutostart() = default;
  virtual std::expected<bool, std::string> enabled() = 0;
  virtual std::expected<bool, std::string> set_enabled(bool enabled) = 0;
};

// The desktop's own folder picker, shown over the app's window: the GTK file chooser, or the
// desktop portal's where the desktop asks for it.
class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  // The chosen folder, or nothing when the user cancelled.
  virtual std::expected<std::optional<std::string>, std::string> pick_folder(std::string_view title) = 0;
};

// The desktop's own file chooser for a recording made elsewhere, shown over the app's window and
// offering audio files only.
class AudioFilePicker {
 public:
  virtual ~AudioFilePicker() = default;
  // The chosen file, or nothing when the user cancelled.
  virtual std::expected<std::optional<std::string>, std::string> pick_audio_file(std::string_view title) = 0;
};

}  // namespace corvana::shell
