/*
 * Runs commands through a worker and checks where, in what order and how late their answers come.
 * Each test builds a command table, gives the worker a poster that fills a MainQueue, submits
 * calls and then drains the queue on the test thread, which is where the answer callbacks run.
 * Promises fix the interleaving: a handler signals that it has begun before the test goes on.
 * Ending the worker waits for a call on the recording lane but not for one on the plain worker
 * lane, and the last two tests hold it to each half of that.
 */
#include "shell/ipc/command_worker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace corvana::shell {
namespace {

// Stands in for the main loop: what the worker posts waits here until the test runs it.
class MainQueue {
 public:
  // The returned function keeps a bare pointer to this queue, so the queue must outlive each
  // worker that posts to it. The tests declare the queue before the worker for that reason.
  CommandWorker::PostToMain poster() {
    return [this](std::function<void()> task) {
      {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
      }
      // Notifying after the lock is released loses no wakeup, because run() checks the deque under
      // the same mutex before it sleeps.
      posted_.notify_all();
    };
  }

  // Runs posted tasks on this thread until `count` have run; false when a task did not come within
  // `patience`, which only keeps a worker that hangs from hanging the test.
  bool run(std::size_t count, std::chrono::seconds patience = std::chrono::seconds(30)) {
    for (std::size_t done = 0; done < count; ++done) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        // The patience applies to each task, not to the whole call: run(4) may wait up to four
        // times 30 seconds. The predicate also covers tasks posted before the wait began.
        if (!posted_.wait_for(lock, patience, [this] { return !tasks_.empty(); })) return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // The task runs with the mutex released, so the worker can post meanwhile and a task that
      // posts again does not deadlock.
      task();
    }
    return true;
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
  // Handlers write this on the worker's thread without a lock of their own. An answer is posted
  // after its handler has run, and the queue's mutex orders that write before the reads at the end
  // of the test.
  std::vector<std::thread::id> ran_on;
  MainQueue main;
  const auto commands = std::make_shared<const CommandTable>(std::vector<Command>{
      {"echo", RunsOn::Worker,
       [&](const Arguments& args) -> Reply {
         ran_on.push_back(std::this_thread::get_id());
         return args.json().dump();
       }},
      {"stop_recording", RunsOn::Worker,
       [&](const Arguments&) -> Reply {
         ran_on.push_back(std::this_thread::get_id());
         return std::unexpected(Failure{FailureCode::NotRecording, "Not currently recording"});
       }},
  });
  std::vector<std::pair<Reply, std::thread::id>> answers;
  {
    CommandWorker worker(commands, main.poster());
    const auto answer = [&](Reply reply) { answers.emplace_back(std::move(reply), std::this_thread::get_id()); };
    worker.submit("echo", {{"n", 1}}, answer);
    worker.submit("stop_recording", Json::object(), answer);
    worker.submit("no_such_command", Json::object(), answer);
    worker.submit("echo", {{"n", 2}}, answer);
    // A call that was not answered in time shows below as fewer than four answers.
    main.run(4);
  }

  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0].first, Reply(R"({"n":1})"));
  EXPECT_EQ(answers[1].first, Reply(std::unexpected(Failure{FailureCode::NotRecording, "Not currently recording"})));
  EXPECT_EQ(answers[2].first,
            Reply(std::unexpected(Failure{FailureCode::UnknownCommand, "Command no_such_command not found"})));
  EXPECT_EQ(answers[3].first, Reply(R"({"n":2})"));
  for (const auto& [reply, thread] : answers) EXPECT_EQ(thread, main_thread);
  // Four calls but three handlers: the unknown name is answered without one, yet its answer keeps
  // its place as the third.
  ASSERT_EQ(ran_on.size(), 3u);
  for (const auto& thread : ran_on) EXPECT_NE(thread, main_thread);
}

// A stop completing its file is waited for when the window closes, and still answered.
TEST(CommandWorker, EndingWaitsForTheRunningRecordingCallAndStillPostsItsAnswer) {
  MainQueue main;
  std::promise<void> started;
  std::promise<void> release;
  // A plain bool is enough as long as reset() returns after the handler has ended, which is the
  // very thing under test.
  bool slow_finished = false;
  const auto commands = std::make_shared<const CommandTable>(
      std::vector<Command>{{"stop_recording", RunsOn::RecordingLane, [&](const Arguments&) -> Reply {
                              started.set_value();
                              release.get_future().wait();
                              slow_finished = true;
                              return "null";
                            }}});
  std::vector<Reply> answers;
  std::optional<CommandWorker> worker(std::in_place, commands, main.poster());
  worker->submit("stop_recording", Json::object(), [&](Reply reply) { answers.push_back(std::move(reply)); });
  // Without this wait the worker could be ended before the call had begun, and nothing would be
  // shown about a running one.
  started.get_future().wait();

  // Ending the worker blocks until the handler returns, and the handler waits for `release`, which
  // this thread sets next. Doing both on one thread would deadlock.
  std::thread ending([&] {
    worker.reset();
    EXPECT_TRUE(slow_finished);
  });
  release.set_value();
  ending.join();

  // The answer was posted while the worker was ending, and it must still be runnable now that the
  // worker is gone.
  ASSERT_TRUE(main.run(1));
  EXPECT_EQ(answers, std::vector<Reply>{Reply("null")});
}

// A read that never ends (here one blocked on a FIFO named like a recording; a hung network mount
// does the same) holds up neither the recording commands nor the end of the worker, which quitting
// waits for. The read's answer, once it comes, is dropped.
TEST(CommandWorker, RecordingCallsPassAReadBlockedOnAFifoAndEndingDoesNotWaitForIt) {
  TempDir dir;
  const std::string fifo = (dir.path() / "meeting.wav").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Shared and captured by value, as is the path, because the read may still be running after the
  // worker has ended and must not touch the test's locals.
  auto reading = std::make_shared<std::promise<void>>();
  auto read_ended = std::make_shared<std::promise<void>>();
  auto commands = std::make_shared<const CommandTable>(std::vector<Command>{
      {"read_audio_file", RunsOn::Worker,
       [fifo, reading, read_ended](const Arguments&) -> Reply {
         reading->set_value();
         // Blocks until a writer opens the FIFO.
         const int fd = ::open(fifo.c_str(), O_RDONLY);
         if (fd >= 0) ::close(fd);
         read_ended->set_value();
         return R"("late")";
       }},
      {"list_recordings", RunsOn::Worker, [](const Arguments&) -> Reply { return "[]"; }},
      {"start_recording", RunsOn::RecordingLane, [](const Arguments&) -> Reply { return R"("/r/a.wav")"; }},
      {"is_recording", RunsOn::RecordingLane, [](const Arguments&) -> Reply { return "true"; }},
      {"stop_recording", RunsOn::RecordingLane, [](const Arguments&) -> Reply { return R"("/r/a.wav")"; }},
      {"get_recording_path", RunsOn::RecordingLane, [](const Arguments&) -> Reply { return R"("/r/a.wav")"; }},
  });
  // Watches the table without owning it. Once `commands` is moved into the worker, the table lives
  // as long as the worker or one of its lanes holds it, so expiry means that the read's lane has
  // let go.
  const std::weak_ptr<const CommandTable> table_in_use = commands;
  MainQueue main;
  std::vector<std::string> answered;
  const auto note = [&answered](std::string name) {
    return [&answered, name](Reply reply) { answered.push_back(name + " " + reply.value_or("failed")); };
  };
  std::optional<CommandWorker> worker(std::in_place, std::move(commands), main.poster());
  worker->submit("read_audio_file", {{"path", fifo}}, note("read"));
  // The read must occupy its lane before the other calls are submitted, or they could be served
  // ahead of it.
  reading->get_future().wait();
  // Runs on the same lane as the read and so stays stuck behind it. That is why the answers
  // expected below are the four recording ones, without a "list".
  worker->submit("list_recordings", Json::object(), note("list"));
  for (const char* name : {"start_recording", "is_recording", "stop_recording", "get_recording_path"}) {
    worker->submit(name, Json::object(), note(name));
  }
  EXPECT_TRUE(main.run(4)) << "the recording commands waited behind the read";
  EXPECT_EQ(answered, (std::vector<std::string>{R"(start_recording "/r/a.wav")", "is_recording true",
                                                R"(stop_recording "/r/a.wav")", R"(get_recording_path "/r/a.wav")"}));

  // Ended on another thread, so that a reset() that hangs fails the 30-second wait below instead
  // of blocking the test here.
  auto ended = std::async(std::launch::async, [&worker] { worker.reset(); });
  const bool ended_at_once = ended.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  EXPECT_TRUE(ended_at_once) << "ending the worker waited for the read";

  // Lets the read end, so that nothing of it outlives the test.
  const int writer = ::open(fifo.c_str(), O_WRONLY);
  // The two opens of a FIFO complete each other: the handler's open for reading returns because
  // this one came, with no byte written.
  ASSERT_GE(writer, 0);
  ::close(writer);
  read_ended->get_future().wait();
  ended.wait();
  // `read_ended` is set before the handler returns, so its lane may still be winding down. The
  // loop gives it 3000 turns of 10 ms, about 30 seconds.
  for (int i = 0; i < 3000 && !table_in_use.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(table_in_use.expired()) << "the read's lane never ended";
  EXPECT_EQ(main.waiting(), 0u) << "the read's answer and the list still waiting were dropped";
}

}  // namespace
}  // namespace corvana::shell
