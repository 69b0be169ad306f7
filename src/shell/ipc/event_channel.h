#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvana::shell {

// Carries events from the native side to the page. Any thread sends; the main loop delivers, apart
// from the command worker, so an event never waits behind a long call. Events of one name that the
// page has not been handed yet are coalesced, the newest payload winning at the place of the newest
// send, so that events of different names keep the order of their last sends; only one batch is with
// the page at a time: a burst of any size costs the main loop one delivery per batch the page takes.
class EventChannel : public std::enable_shared_from_this<EventChannel> {
 public:
  using PostToMain = std::function<void(std::function<void()>)>;
  // Hands a batch, a JSON array of {"name", "payload"} objects, to the page, and calls `done` on the
  // main loop once the page has taken it (or could not). Answers false when no page of ours is
  // there to take it; the batch is then dropped and `done` is never called.
  using Deliver = std::function<bool(std::string batch, std::function<void()> done)>;

  static std::shared_ptr<EventChannel> create() { return std::shared_ptr<EventChannel>(new EventChannel()); }
  EventChannel(const EventChannel&) = delete;
  EventChannel& operator=(const EventChannel&) = delete;

  // Any thread. Dropped while nothing is attached.
  void send(std::string_view name, nlohmann::ordered_json payload);

  // Main thread: the backend's way to the main loop and to the page. Attached once the page's view
  // exists, detached before it goes.
  void attach(PostToMain post, Deliver deliver);
  void detach();
  // Main thread: a new page has no listeners yet, so what waited for the old one is dropped, and
  // the batch the old page held no longer holds up the next one.
  void page_changed();

 private:
  EventChannel() = default;
  // Posts one flush to the main loop unless one is posted or a batch is with the page; mutex_ held.
  void post_flush();
  void flush();
  void delivered(std::uint64_t batch);

  std::mutex mutex_;
  PostToMain post_;
  Deliver deliver_;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> waiting_;  // in order of last send
  bool flush_posted_ = false;
  std::uint64_t batch_in_flight_ = 0;  // 0: none
  std::uint64_t last_batch_ = 0;
};

}  // namespace corvana::shell
