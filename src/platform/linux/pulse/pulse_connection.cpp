/*
 * Runs a libpulse context on its own loop thread and turns its asynchronous calls into blocking
 * ones. A caller takes the loop's lock, issues an operation and hands it to wait(), which sleeps
 * until a callback signals the loop. Callbacks given to such operations must therefore signal, or
 * the waiter sleeps on.
 */
#include "platform/linux/pulse/pulse_connection.h"

namespace corvana::pulse {
namespace {

constexpr const char* kClientName = "Corvana";

// Wakes open() while it waits for READY, and also wait() when the context breaks in the middle of
// an operation.
void signal_on_state_change(pa_context*, void* mainloop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(mainloop), 0);
}

}  // namespace

std::string context_error(pa_context* context) { return pa_strerror(pa_context_errno(context)); }

Connection::Connection() = default;

std::expected<std::unique_ptr<Connection>, std::string> Connection::open() {
  std::unique_ptr<Connection> connection(new Connection());
  connection->mainloop_.reset(pa_threaded_mainloop_new());
  if (connection->mainloop_ == nullptr) return std::unexpected(std::string("pa_threaded_mainloop_new failed"));
  connection->context_.reset(pa_context_new(pa_threaded_mainloop_get_api(connection->mainloop()), kClientName));
  if (connection->context_ == nullptr) return std::unexpected(std::string("pa_context_new failed"));
  pa_context_set_state_callback(connection->context(), signal_on_state_change, connection->mainloop());
  if (pa_context_connect(connection->context(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return std::unexpected(context_error(connection->context()));
  }
  if (pa_threaded_mainloop_start(connection->mainloop()) < 0) {
    return std::unexpected(std::string("pa_threaded_mainloop_start failed"));
  }
  connection->running_ = true;

  // Declared after connection, so an early return unlocks before the destructor stops the loop
  // thread.
  const MainloopLock lock(connection->mainloop());
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(connection->context());
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) return std::unexpected(context_error(connection->context()));
    // Releases the lock while asleep; a wake-up proves nothing by itself, so the state is read
    // again.
    pa_threaded_mainloop_wait(connection->mainloop());
  }
  return connection;
}

bool Connection::is_ready() {
  const MainloopLock lock(mainloop());
  return pa_context_get_state(context()) == PA_CONTEXT_READY;
}

std::expected<void, std::string> Connection::wait(pa_operation* operation) {
  if (operation == nullptr) return std::unexpected(context_error(context()));
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context()))) break;
    pa_threaded_mainloop_wait(mainloop());
  }
  // Read before the unref, which may free the operation. A cancelled operation is not DONE and
  // counts as failure.
  const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
  pa_operation_unref(operation);
  if (!done) return std::unexpected(context_error(context()));
  return {};
}

void Connection::stop() {
  if (running_) pa_threaded_mainloop_stop(mainloop());
  // Makes a second call harmless, as when a stream stops the loop before this destructor does.
  running_ = false;
}

Connection::~Connection() { stop(); }

}  // namespace corvana::pulse
