#pragma once

#include <pulse/pulseaudio.h>

#include <expected>
#include <memory>
#include <string>

namespace corvana::pulse {

// Holds the threaded main loop's lock for a scope.
class MainloopLock {
 public:
  explicit MainloopLock(pa_threaded_mainloop* mainloop) : mainloop_(mainloop) { pa_threaded_mainloop_lock(mainloop_); }
  MainloopLock(const MainloopLock&) = delete;
  MainloopLock& operator=(const MainloopLock&) = delete;
  ~MainloopLock() { pa_threaded_mainloop_unlock(mainloop_); }

 private:
  pa_threaded_mainloop* mainloop_;
};

// The context's last error in libpulse's own words ("Connection refused", "No such entity").
std::string context_error(pa_context* context);

// One connection to the sound server: a threaded main loop with a READY context on it.
// Never autospawns a server: with none running, opening fails at once with "Connection refused".
class Connection {
 public:
  static std::expected<std::unique_ptr<Connection>, std::string> open();

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // Stops the loop thread first, so that no callback runs while the context goes away.
  ~Connection();

  pa_threaded_mainloop* mainloop() const { return mainloop_; }
  // False once the server went away or the connection failed.
  bool is_ready();
  pa_context* context() const { return context_; }

  // Waits, with the loop's lock held, until `operation` is done; takes ownership of it. Fails when
  // the operation could not be issued or the connection broke meanwhile.
  std::expected<void, std::string> wait(pa_operation* operation);

  // Ends the loop thread; afterwards no callback of this connection runs. Must not be called with
  // the loop's lock held.
  void stop();

 private:
  Connection();

  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
  bool running_ = false;
};

}  // namespace corvana::pulse
