#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "shell/invoke_router.h"

namespace corvana::shell {

// Runs the page's calls of the command table off the main thread, in the order they came within
// each of two lanes: stopping a recording waits for its file, and reading a long recording encodes
// a hundred megabytes, and neither may freeze the window meanwhile. The calls `prompt` names (the
// recording commands) have a lane of their own, so that they never wait behind a read of the
// other lane; without `prompt` every call takes that one lane.
class CommandWorker {
 public:
  // Hands a function over to the main thread; called on a lane's thread.
  using PostToMain = std::function<void(std::function<void()>)>;
  // Receives a call's answer on the main thread.
  using Done = std::function<void(InvokeReply)>;
  using IsPrompt = std::function<bool(std::string_view name)>;

  CommandWorker(CommandHandler commands, PostToMain post, IsPrompt prompt = {});
  CommandWorker(const CommandWorker&) = delete;
  CommandWorker& operator=(const CommandWorker&) = delete;
  // Waits for the prompt lane's running call, whose answer is still posted. The other lane's
  // running call is not waited for (a read must never hold up quitting): it runs to its end on its
  // own and its answer is dropped. Calls still waiting in either lane are dropped unanswered.
  ~CommandWorker();

  void submit(std::string name, nlohmann::json args, Done done);

 private:
  struct Lane;

  IsPrompt prompt_;
  // Shared with the lane's thread, which may outlive the worker.
  std::shared_ptr<Lane> prompt_lane_;
  std::shared_ptr<Lane> other_lane_;
  std::thread prompt_thread_;
  std::thread other_thread_;
};

}  // namespace corvana::shell
