/*
 * Runs commands off the main thread on two lanes, each with its own thread and queue. submit()
 * picks the lane by the command's entry, the lane's thread takes calls in order and runs them
 * through the table, and the answer goes to `post_` with the caller's `done`. Stopping drops the
 * calls still queued, and their `done` is not called.
 */
#include "shell/ipc/command_worker.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace corvana::shell {

class CommandWorker::Lane {
 public:
  // `answers_after_stop`: the answer of the call running when the lane stops is still posted.
  Lane(std::shared_ptr<const CommandTable> commands, PostToMain post, bool answers_after_stop)
      : commands_(std::move(commands)), post_(std::move(post)), answers_after_stop_(answers_after_stop) {}

  void submit(std::string name, Json args, Done done) {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back({std::move(name), std::move(args), std::move(done)});
    }
    wake_.notify_one();
  }

  // The lock is not held while a command runs, so submit() need not wait for a long body.
  void serve() {
    for (;;) {
      Call call;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !calls_.empty(); });
        if (stopping_) return;
        call = std::move(calls_.front());
        calls_.pop_front();
      }
      auto reply = std::make_shared<Reply>(commands_->call(call.name, call.args));
      // Checked and posted under the lock: once stop() has returned, a lane that drops its answers
      // never posts again.
      std::lock_guard lock(mutex_);
      if (stopping_ && !answers_after_stop_) return;
      post_([done = std::move(call.done), reply] { done(std::move(*reply)); });
    }
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      calls_.clear();
    }
    wake_.notify_all();
  }

 private:
  struct Call {
    std::string name;
    Json args;
    Done done;
  };

  const std::shared_ptr<const CommandTable> commands_;
  const PostToMain post_;
  const bool answers_after_stop_;
  // Guards calls_ and stopping_. It is also held while post_ runs, so post_ must not run `done` on
  // the spot if that could submit to this lane again.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Call> calls_;
  bool stopping_ = false;
};

CommandWorker::CommandWorker(std::shared_ptr<const CommandTable> commands, PostToMain post)
    : commands_(std::move(commands)),
      recording_(std::make_shared<Lane>(commands_, post, true)),
      library_(std::make_shared<Lane>(commands_, std::move(post), false)),
      recording_thread_([lane = recording_] { lane->serve(); }),
      library_thread_([lane = library_] { lane->serve(); }) {}

// The library thread is detached, so a long read does not delay the shutdown; its own shared_ptr
// keeps the lane and the table alive until it ends. The recording thread is joined, so its running
// call finishes and its answer is posted first.
CommandWorker::~CommandWorker() {
  library_->stop();
  library_thread_.detach();
  recording_->stop();
  recording_thread_.join();
}

// An unknown name takes the library lane, where the table answers that it was not found.
void CommandWorker::submit(std::string name, Json args, Done done) {
  const Command* command = commands_->find(name);
  Lane& lane = command != nullptr && command->runs_on == RunsOn::RecordingLane ? *recording_ : *library_;
  lane.submit(std::move(name), std::move(args), std::move(done));
}

}  // namespace corvana::shell
