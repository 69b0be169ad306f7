#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace corvana {

// Raised once by a capture thread when it has ended and its file, if any, is complete; waited on
// by the stop so that the page never reads a half-written file.
class CaptureCompletion {
 public:
  void mark_done() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
  }

  // True when the capture ended within `timeout`.
  bool wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return done_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
};

}  // namespace corvana
