/*
 * Queues calls from submit() and runs them one by one on a worker thread, which posts each answer
 * back together with the caller's callback.
 */
#include "shell/command_worker.h"

#include <memory>

namespace corvana::shell {

CommandWorker::CommandWorker(const CommandTable& commands, PostToMain post)
    : commands_(commands), post_(std::move(post)), thread_([this](const std::stop_token& stop) { run(stop); }) {}

CommandWorker::~CommandWorker() {
  thread_.request_stop();
  thread_.join();
}

void CommandWorker::submit(std::string name, Json args, Done done) {
  {
    std::lock_guard lock(mutex_);
    calls_.push_back({std::move(name), std::move(args), std::move(done)});
  }
  wake_.notify_one();
}

void CommandWorker::run(const std::stop_token& stop) {
  for (;;) {
    Call call;
    {
      std::unique_lock lock(mutex_);
      // The wait also answers true when a stop finds calls still queued, so the stop is checked
      // again to drop them.
      if (!wake_.wait(lock, stop, [this] { return !calls_.empty(); }) || stop.stop_requested()) return;
      call = std::move(calls_.front());
      calls_.pop_front();
    }
    // Shared ownership keeps the closure below copyable, as std::function requires, and lets it
    // move the reply out.
    auto reply = std::make_shared<Reply>(commands_.call(call.name, call.args));
    post_([done = std::move(call.done), reply] { done(std::move(*reply)); });
  }
}

}  // namespace corvana::shell
