/*
 * Attaches an in-memory sink to the recorder's logger for the object's lifetime, so that a test
 * can run code and then query what it logged; destruction detaches the sink and restores the
 * earlier level.
 */
#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "log/logging.h"

namespace corvana::testing {

// Collects the recorder's log records (message text only) while it lives.
class RecorderLogCapture {
 public:
  // The ring keeps the newest 256 records and overwrites older ones, so count() never exceeds 256.
  RecorderLogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)) {
    sink_->set_pattern("%l %v");
    auto& logger = log::recorder();
    previous_level_ = logger.level();
    logger.set_level(spdlog::level::info);
    logger.sinks().push_back(sink_);
  }
  RecorderLogCapture(const RecorderLogCapture&) = delete;
  RecorderLogCapture& operator=(const RecorderLogCapture&) = delete;
  ~RecorderLogCapture() {
    auto& sinks = log::recorder().sinks();
    // Compares pointers, so other sinks on the logger stay attached.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    log::recorder().set_level(previous_level_);
  }

  // Records as "<level> <message>", e.g. "error Recording thread error: …".
  std::vector<std::string> records() const { return sink_->last_formatted(); }

  bool contains(const std::string& record) const {
    const auto all = records();
    // Matches a prefix because spdlog ends each formatted line with a line break, which would
    // defeat equality; "error Rec" also matches "error Recording thread error".
    return std::ranges::any_of(all, [&](const std::string& line) { return line.starts_with(record); });
  }

  long count(const std::string& record) const {
    const auto all = records();
    return std::ranges::count_if(all, [&](const std::string& line) { return line.starts_with(record); });
  }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
  spdlog::level::level_enum previous_level_;
};

}  // namespace corvana::testing
