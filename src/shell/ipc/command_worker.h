#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "shell/ipc/command_table.h"

namespace corvana::shell {

// Runs the page's calls of the command table off the main thread, so that a stop that waits for its
// file or a read that encodes a hundred megabytes never freezes the window. Two lanes, each a thread
// that runs its calls one at a time in the order they came: the recording commands
// (RunsOn::RecordingLane) have one of their own, so that a stop is never queued behind a library
// read that hangs on a slow disk; every other call takes the library lane.
class CommandWorker {
 public:
  // Hands a function over to the main thread; called on a lane's thread.
  using PostToMain = std::function<void(std::function<void()>)>;
  // Receives a call's answer on the main thread.
  using Done = std::function<void(Reply)>;

  // The lanes share `commands`, so that a read still running once the worker is gone keeps its
  // table entry.
  CommandWorker(std::shared_ptr<const CommandTable> commands, PostToMain post);
  CommandWorker(const CommandWorker&) = delete;
  CommandWorker& operator=(const CommandWorker&) = delete;
  // Waits for the recording lane's running call (a stop completing its file) and still posts its
  // answer. Never waits for the library lane's running call, since quitting must not hang on a
  // read: that call runs to its end on its own and its answer is dropped. Calls still waiting in
  // either lane are dropped unanswered.
  ~CommandWorker();

  void submit(std::string name, Json args, Done done);

 private:
  class Lane;

  std::shared_ptr<const CommandTable> commands_;
  // Shared with their threads: the library lane's thread may outlive the worker.
  std::shared_ptr<Lane> recording_;
  std::shared_ptr<Lane> library_;
  std::thread recording_thread_;
  std::thread library_thread_;
};

}  // namespace corvana::shell
