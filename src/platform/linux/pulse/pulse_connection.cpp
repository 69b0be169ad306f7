#include "platform/linux/pulse/pulse_connection.h"

namespace corvana::pulse {
namespace {

constexpr const char* kClientName = "Corvana";

void signal_on_state_change(pa_context*, void* mainloop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(mainloop), 0);
}

}  // namespace

std::string context_error(pa_context* context) { return pa_strerror(pa_context_errno(context)); }

Connection::Connection() = default;

std::expected<std::unique_ptr<Connection>, std::string> Connection::open() {
  std::unique_ptr<Connection> connection(new Connection());
  connection->mainloop_ = pa_threaded_mainloop_new();
  if (connection->mainloop_ == nullptr) return std::unexpected(std::string("pa_threaded_mainloop_new failed"));
  connection->context_ = pa_context_new(pa_threaded_mainloop_get_api(connection->mainloop_), kClientName);
  if (connection->context_ == nullptr) return std::unexpected(std::string("pa_context_new failed"));
  pa_context_set_state_callback(connection->context_, signal_on_state_change, connection->mainloop_);
  if (pa_context_connect(connection->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return std::unexpected(context_error(connection->context_));
  }
  if (pa_threaded_mainloop_start(connection->mainloop_) < 0) {
    return std::unexpected(std::string("pa_threaded_mainloop_start failed"));
  }
  connection->running_ = true;

  const MainloopLock lock(connection->mainloop_);
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(connection->context_);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) return std::unexpected(context_error(connection->context_));
    pa_threaded_mainloop_wait(connection->mainloop_);
  }
  return connection;
}

bool Connection::is_ready() {
  const MainloopLock lock(mainloop_);
  return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

std::expected<void, std::string> Connection::wait(pa_operation* operation) {
  if (operation == nullptr) return std::unexpected(context_error(context_));
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) break;
    pa_threaded_mainloop_wait(mainloop_);
  }
  const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
  pa_operation_unref(operation);
  if (!done) return std::unexpected(context_error(context_));
  return {};
}

void Connection::stop() {
  if (running_) pa_threaded_mainloop_stop(mainloop_);
  running_ = false;
}

Connection::~Connection() {
  stop();
  if (context_ != nullptr) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (mainloop_ != nullptr) pa_threaded_mainloop_free(mainloop_);
}

}  // namespace corvana::pulse
