#include "shell/ipc/event_channel.h"

#include <algorithm>

namespace corvana::shell {

void EventChannel::send(std::string_view name, nlohmann::ordered_json payload) {
  std::lock_guard lock(mutex_);
  if (!post_) return;
  // The newest event of a name moves to the end: the page, reading each name's last event as the
  // state, then sees them in the order they happened (an interruption after a return stays after it).
  const auto same =
      std::ranges::find(waiting_, name, [](const auto& event) -> std::string_view { return event.first; });
  if (same != waiting_.end()) waiting_.erase(same);
  waiting_.emplace_back(std::string(name), std::move(payload));
  post_flush();
}

void EventChannel::post_flush() {
  if (waiting_.empty() || flush_posted_ || batch_in_flight_ != 0 || !post_) return;
  flush_posted_ = true;
  post_([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->flush();
  });
}

void EventChannel::attach(PostToMain post, Deliver deliver) {
  std::lock_guard lock(mutex_);
  post_ = std::move(post);
  deliver_ = std::move(deliver);
}

void EventChannel::detach() {
  std::lock_guard lock(mutex_);
  post_ = nullptr;
  deliver_ = nullptr;
  waiting_.clear();
  batch_in_flight_ = 0;
}

void EventChannel::page_changed() {
  std::lock_guard lock(mutex_);
  waiting_.clear();
  batch_in_flight_ = 0;
}

void EventChannel::flush() {
  std::string batch;
  std::uint64_t id = 0;
  Deliver deliver;
  {
    std::lock_guard lock(mutex_);
    flush_posted_ = false;
    if (!deliver_ || waiting_.empty() || batch_in_flight_ != 0) return;
    auto events = nlohmann::ordered_json::array();
    for (auto& [name, payload] : waiting_) events.push_back({{"name", name}, {"payload", std::move(payload)}});
    waiting_.clear();
    // Native texts such as device names need not be valid UTF-8; the page gets U+FFFD for such bytes.
    batch = events.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    id = batch_in_flight_ = ++last_batch_;
    deliver = deliver_;
  }
  // Delivered outside the lock: a backend may answer at once, and `done` takes the lock.
  const bool taken = deliver(std::move(batch), [weak = weak_from_this(), id] {
    if (auto self = weak.lock()) self->delivered(id);
  });
  if (!taken) delivered(id);
}

void EventChannel::delivered(std::uint64_t batch) {
  std::lock_guard lock(mutex_);
  if (batch != batch_in_flight_) return;
  batch_in_flight_ = 0;
  post_flush();
}

}  // namespace corvana::shell
