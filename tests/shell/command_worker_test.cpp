/*
 * Exercises CommandWorker with real threads: calls are submitted from the test thread, handlers
 * run on the worker's thread, and each answer is posted to a MainQueue that the test drains on its
 * own thread. The queue, the command table and the variables that handlers write to are declared
 * before the worker, so they outlive it.
 */
#include "shell/command_worker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace corvana::shell {
namespace {

// Stands in for the main loop: what the worker posts waits here until the test runs it.
class MainQueue {
 public:
  // The returned function keeps a pointer to this queue and may be called from another thread,
  // hence the mutex.
  CommandWorker::PostToMain poster() {
    return [this](std::function<void()> task) {
      {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
      }
      posted_.notify_all();
    };
  }

  // Runs posted tasks on this thread until `count` have run.
  void run(std::size_t count) {
    for (std::size_t done = 0; done < count; ++done) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        posted_.wait(lock, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // Runs outside the lock, so a task may itself post to the queue without a deadlock. With too
      // few tasks posted, run() blocks instead of returning early.
      task();
    }
  }

  std::size_t waiting() {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
};

TEST(CommandWorker, RunsCallsInOrderOffTheCallingThreadAndAnswersOnTheMainQueue) {
  const auto main_thread = std::this_thread::get_id();
  std::vector<std::thread::id> ran_on;
  MainQueue main;
  const CommandTable commands({
      {"echo", RunsOn::Worker,
       [&](const Arguments& args) -> Reply {
         ran_on.push_back(std::this_thread::get_id());
         return args.json().dump();
       }},
      {"stop_recording", RunsOn::Worker,
       [&](const Arguments&) -> Reply {
         ran_on.push_back(std::this_thread::get_id());
         return std::unexpected(std::string("Not currently recording"));
       }},
  });
  std::vector<std::pair<Reply, std::thread::id>> answers;
  {
    // The inner block destroys the worker before ran_on is read, since the handlers fill that
    // vector without a lock.
    CommandWorker worker(commands, main.poster());
    const auto answer = [&](Reply reply) { answers.emplace_back(std::move(reply), std::this_thread::get_id()); };
    worker.submit("echo", {{"n", 1}}, answer);
    worker.submit("stop_recording", Json::object(), answer);
    worker.submit("no_such_command", Json::object(), answer);
    worker.submit("echo", {{"n", 2}}, answer);
    // Four answers come for three handler runs: the unknown command gets its error through the
    // queue as well, in its turn.
    main.run(4);
  }

  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0].first, Reply(R"({"n":1})"));
  EXPECT_EQ(answers[1].first, Reply(std::unexpected(std::string("Not currently recording"))));
  EXPECT_EQ(answers[2].first, Reply(std::unexpected(std::string("Command no_such_command not found"))));
  EXPECT_EQ(answers[3].first, Reply(R"({"n":2})"));
  for (const auto& [reply, thread] : answers) EXPECT_EQ(thread, main_thread);
  ASSERT_EQ(ran_on.size(), 3u);
  for (const auto& thread : ran_on) EXPECT_NE(thread, main_thread);
}

TEST(CommandWorker, EndingWaitsForTheRunningCallAndStillPostsItsAnswer) {
  MainQueue main;
  std::promise<void> started;
  std::promise<void> release;
  bool slow_finished = false;
  const CommandTable commands({{"slow", RunsOn::Worker, [&](const Arguments&) -> Reply {
                                   started.set_value();
                                   release.get_future().wait();
                                   slow_finished = true;
                                   return "null";
                                 }}});
  std::vector<Reply> answers;
  // An optional lets the test choose the moment of destruction.
  std::optional<CommandWorker> worker(std::in_place, commands, main.poster());
  worker->submit("slow", Json::object(), [&](Reply reply) { answers.push_back(std::move(reply)); });
  // Once this returns the handler is running, so the destructor can't meet a call that is merely
  // queued.
  started.get_future().wait();

  // Destroying the worker blocks until the slow handler returns, and this thread has to release
  // that handler, so the destruction needs a thread of its own.
  std::thread ending([&] {
    worker.reset();
    EXPECT_TRUE(slow_finished);
  });
  release.set_value();
  ending.join();

  // The worker is gone by now; its answer has stayed in the queue and can still be delivered.
  main.run(1);
  EXPECT_EQ(answers, std::vector<Reply>{Reply("null")});
}

}  // namespace
}  // namespace corvana::shell
