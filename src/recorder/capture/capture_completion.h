#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace corvana::recorder {

// What one capture thread tells the recording commands: when its file exists and its stream runs
// (the start answers only then, with the file's real name or the capture's own failure), and when it
// has ended with its file complete (the stop waits for that, so the page never reads a half-written
// file), with the failure that ended it on its own.
class CaptureCompletion {
 public:
  // The file exists under `path` and the stream has started. False when the start gave up waiting
  // first: the recording was reported as failed, and its file must go.
  bool mark_recording(std::filesystem::path path) {
    {
      std::lock_guard lock(mutex_);
      if (called_off_) return false;
      recording_path_ = std::move(path);
    }
    changed_.notify_all();
    return true;
  }

  // The start gives up waiting. False when the recording began meanwhile: the start may answer it.
  bool call_off() {
    std::lock_guard lock(mutex_);
    if (recording_path_) return false;
    called_off_ = true;
    return true;
  }

  // How to complete the file without the capture thread: set with the file, once the stream runs.
  // Runs under the writer's own lock, so it may run beside the capture's own completion.
  void set_finisher(std::function<std::expected<void, std::string>()> finisher) {
    std::lock_guard lock(mutex_);
    finisher_ = std::move(finisher);
  }

  // Completes the file on the calling thread, for a capture that does not see its stop (a hung
  // sound server holds it in a call). Nothing when there is no file to complete.
  std::optional<std::expected<void, std::string>> finish_here() {
    std::function<std::expected<void, std::string>()> finisher;
    {
      std::lock_guard lock(mutex_);
      finisher = finisher_;
    }
    if (!finisher) return std::nullopt;
    return finisher();
  }

  // The capture has ended; `failure` is why, when it did not end at a stop.
  void mark_done(std::optional<std::string> failure = std::nullopt) {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
      failure_ = std::move(failure);
      // The file is complete: the slot it holds need not outlive the capture.
      finisher_ = nullptr;
    }
    changed_.notify_all();
  }

  // The recording's path once it runs, or the failure that ended the capture before it ran; nothing
  // when neither happened within `timeout`. A capture that ended without failure before it ran was
  // stopped while it was still opening its stream; it has no path to answer.
  std::optional<std::expected<std::filesystem::path, std::string>> wait_for_start(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [this] { return recording_path_ || done_; })) return std::nullopt;
    if (recording_path_) return *recording_path_;
    return std::unexpected(failure_.value_or("The recording was stopped before it began"));
  }

  // True when the capture ended within `timeout`.
  bool wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return done_; });
  }

  // The failure that ended a running capture on its own, handed out once: a start that failed has
  // already answered it, and a later stop must not answer it a second time.
  std::optional<std::string> take_failure() {
    std::lock_guard lock(mutex_);
    if (!done_ || !recording_path_) return std::nullopt;
    return std::exchange(failure_, std::nullopt);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::filesystem::path> recording_path_;
  bool done_ = false;
  bool called_off_ = false;
  std::optional<std::string> failure_;
  std::function<std::expected<void, std::string>()> finisher_;
};

}  // namespace corvana::recorder
