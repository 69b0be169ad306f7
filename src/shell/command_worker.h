#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "shell/command_table.h"

namespace corvana::shell {

// Runs the page's calls of the command table one at a time, in the order they came, on a thread
// of its own: stopping a recording waits for its file, and reading a long recording encodes a
// hundred megabytes, and neither may freeze the window meanwhile.
class CommandWorker {
 public:
  // Hands a function over to the main thread; called on the worker thread.
  using PostToMain = std::function<void(std::function<void()>)>;
  // Receives a call's answer on the main thread.
  using Done = std::function<void(Reply)>;

  // `commands` must outlive the worker.
  CommandWorker(const CommandTable& commands, PostToMain post);
  CommandWorker(const CommandWorker&) = delete;
  CommandWorker& operator=(const CommandWorker&) = delete;
  // Waits for the call that is running; calls still waiting are dropped unanswered.
  ~CommandWorker();

  void submit(std::string name, Json args, Done done);

 private:
  struct Call {
    std::string name;
    Json args;
    Done done;
  };

  void run(const std::stop_token& stop);

  const CommandTable& commands_;
  PostToMain post_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Call> calls_;
  std::jthread thread_;  // last: the thread reads every member above
};

}  // namespace corvana::shell
