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

// Owners of libpulse's objects. A context and a stream stop calling back and disconnect before
// their last reference goes, so that no callback reaches an owner that is gone.
struct MainloopDeleter {
  void operator()(pa_threaded_mainloop* mainloop) const { pa_threaded_mainloop_free(mainloop); }
};
struct ContextDeleter {
  void operator()(pa_context* context) const {
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
};
struct StreamDeleter {
  void operator()(pa_stream* stream) const {
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
  }
};
using MainloopPtr = std::unique_ptr<pa_threaded_mainloop, MainloopDeleter>;
using ContextPtr = std::unique_ptr<pa_context, ContextDeleter>;
using StreamPtr = std::unique_ptr<pa_stream, StreamDeleter>;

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

  pa_threaded_mainloop* mainloop() const { return mainloop_.get(); }
  // False once the server went away or the connection failed.
  bool is_ready();
  pa_context* context() const { return context_.get(); }

  // Waits, with the loop's lock held, until `operation` is done; takes ownership of it. Fails when
  // the operation could not be issued or the connection broke meanwhile.
  std::expected<void, std::string> wait(pa_operation* operation);

  // Ends the loop thread; afterwards no callback of this connection runs. Must not be called with
  // the loop's lock held.
  void stop();

 private:
  Connection();

  // The context goes before the loop it was made on.
  MainloopPtr mainloop_;
  ContextPtr context_;
  bool running_ = false;
};

}  // namespace corvana::pulse
