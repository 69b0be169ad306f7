#include "shell/command_worker.h"

namespace corvana::shell {

struct CommandWorker::Lane {
  struct Call {
    std::string name;
    nlohmann::json args;
    Done done;
  };

  Lane(CommandHandler commands_in, PostToMain post_in, bool answers_after_stop_in)
      : commands(std::move(commands_in)), post(std::move(post_in)), answers_after_stop(answers_after_stop_in) {}

  void serve() {
    for (;;) {
      Call call;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return stopping || !calls.empty(); });
        if (stopping) return;
        call = std::move(calls.front());
        calls.pop_front();
      }
      auto reply = std::make_shared<InvokeReply>(call_command(commands, call.name, call.args));
      // Checked and posted under the lock, so that an abandoned lane never posts once the worker,
      // and whatever its poster points at, is gone.
      std::lock_guard lock(mutex);
      if (stopping && !answers_after_stop) return;
      post([done = std::move(call.done), reply] { done(std::move(*reply)); });
    }
  }

  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
      calls.clear();
    }
    wake.notify_all();
  }

  const CommandHandler commands;
  const PostToMain post;
  const bool answers_after_stop;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Call> calls;
  bool stopping = false;
};

CommandWorker::CommandWorker(CommandHandler commands, PostToMain post, IsPrompt prompt)
    : prompt_(std::move(prompt)),
      prompt_lane_(std::make_shared<Lane>(commands, post, true)),
      other_lane_(prompt_ ? std::make_shared<Lane>(std::move(commands), std::move(post), false) : nullptr),
      prompt_thread_([lane = prompt_lane_] { lane->serve(); }) {
  if (other_lane_) other_thread_ = std::thread([lane = other_lane_] { lane->serve(); });
}

CommandWorker::~CommandWorker() {
  prompt_lane_->stop();
  prompt_thread_.join();
  if (other_lane_) {
    other_lane_->stop();
    other_thread_.detach();
  }
}

void CommandWorker::submit(std::string name, nlohmann::json args, Done done) {
  Lane& lane = other_lane_ && !prompt_(name) ? *other_lane_ : *prompt_lane_;
  {
    std::lock_guard lock(lane.mutex);
    lane.calls.push_back({std::move(name), std::move(args), std::move(done)});
  }
  lane.wake.notify_one();
}

}  // namespace corvana::shell
