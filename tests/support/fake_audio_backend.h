#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <expected>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "recorder/audio_backend.h"
#include "recorder/capture/capture_completion.h"

namespace corvana::testing {

struct FakeDevice {
  std::string id;
  std::expected<std::string, std::string> name;
  std::expected<recorder::InputConfig, std::string> config =
      recorder::InputConfig{48000, 2, recorder::SampleFormat::I16, "I16"};
  bool monitor = false;
};

using OwnedBuffer = std::variant<std::vector<std::int16_t>, std::vector<float>>;

// What the fake stream does when started, in this order: wait `first_buffer_delay`, deliver
// `buffers`, report `errors`, clear `flag_to_clear` (if set), deliver `late_buffers`, report
// `late_errors`, raise `delivered` (if set), then run `afterwards` (if set), on the thread that
// started the stream.
struct StreamScript {
  std::vector<OwnedBuffer> buffers;
  std::vector<std::string> errors;
  std::shared_ptr<std::atomic<bool>> flag_to_clear;
  std::vector<OwnedBuffer> late_buffers;
  std::vector<std::string> late_errors;
  std::shared_ptr<recorder::CaptureCompletion> delivered;
  // How long discarding the stream takes, as with a device that is slow to let go.
  std::chrono::milliseconds discard_delay{0};
  // How long its first buffer takes to come, as from a source that is still waking.
  std::chrono::milliseconds first_buffer_delay{0};
  // What changes once the stream has done its part: a device that vanishes, a server that goes.
  std::function<void()> afterwards;
};

class FakeInputStream final : public recorder::InputStream {
 public:
  FakeInputStream(StreamScript script, recorder::DataCallback on_data, recorder::ErrorCallback on_error,
                  std::optional<std::string> start_error)
      : script_(std::move(script)),
        on_data_(std::move(on_data)),
        on_error_(std::move(on_error)),
        start_error_(std::move(start_error)) {}
  ~FakeInputStream() override { std::this_thread::sleep_for(script_.discard_delay); }

  std::expected<void, std::string> start() override {
    if (start_error_) return std::unexpected(*start_error_);
    std::this_thread::sleep_for(script_.first_buffer_delay);
    deliver(script_.buffers);
    for (const auto& error : script_.errors) on_error_(error);
    if (script_.flag_to_clear) script_.flag_to_clear->store(false);
    deliver(script_.late_buffers);
    for (const auto& error : script_.late_errors) on_error_(error);
    if (script_.delivered) script_.delivered->mark_done();
    if (script_.afterwards) script_.afterwards();
    return {};
  }

 private:
  void deliver(const std::vector<OwnedBuffer>& buffers) {
    for (const auto& buffer : buffers) {
      std::visit(
          [&](const auto& samples) { on_data_(recorder::SampleBuffer(std::span(samples.data(), samples.size()))); },
          buffer);
    }
  }

  StreamScript script_;
  recorder::DataCallback on_data_;
  recorder::ErrorCallback on_error_;
  std::optional<std::string> start_error_;
};

// An audio facility whose devices and stream behaviour a test sets up.
class FakeAudioBackend final : public recorder::AudioBackend {
 public:
  std::optional<std::string> default_id;
  // The default output's monitor; without one, asking for it fails.
  std::optional<std::string> output_monitor_id;
  // Scripts of streams on particular devices; every other stream follows `script`. The streams
  // built first take `scripts_in_turn`, one each, whatever their device.
  std::map<std::string, StreamScript> device_scripts;
  std::deque<StreamScript> scripts_in_turn;
  // The next this many listings fail with "Connection refused", as while the audio server is gone.
  std::atomic<int> failing_listings{0};
  std::vector<FakeDevice> devices;
  std::optional<std::string> listing_error;  // the listing fails, though each device still answers
  std::optional<std::string> build_error;
  std::optional<std::string> start_error;
  StreamScript script;
  // When set, looking devices up waits until it is raised, as with a slow sound server.
  std::shared_ptr<recorder::CaptureCompletion> lookup_gate;
  // When set, runs while a device is looked up: after the recording's name was chosen, before its
  // file is created.
  std::function<void()> during_lookup;
  // When set, the next `lookups_to_stall` lookups raise `stalled` and wait until `stall_gate` is
  // raised, as with a device that hangs in set-up; later lookups pass.
  std::shared_ptr<recorder::CaptureCompletion> stall_gate;
  std::shared_ptr<recorder::CaptureCompletion> stalled;
  std::atomic<int> lookups_to_stall{0};

  // The id of the device the last stream was built on, and the configuration it was given.
  std::optional<std::string> built_on() const {
    std::lock_guard lock(mutex_);
    return built_on_;
  }

  std::optional<recorder::AudioDevice> default_input_device() override {
    wait_for_gate();
    if (!default_id) return std::nullopt;
    return recorder::AudioDevice{*default_id};
  }
  std::expected<std::vector<recorder::AudioDevice>, std::string> input_devices() override {
    wait_for_gate();
    if (listing_error) return std::unexpected(*listing_error);
    if (failing_listings.fetch_sub(1) > 0) return std::unexpected(std::string("Connection refused"));
    std::vector<recorder::AudioDevice> result;
    for (const auto& device : devices)
      result.push_back(recorder::AudioDevice{.id = device.id, .monitor = device.monitor});
    return result;
  }
  std::expected<recorder::AudioDevice, std::string> default_output_monitor() override {
    if (!output_monitor_id) return std::unexpected(std::string("No default output device found"));
    return recorder::AudioDevice{.id = *output_monitor_id, .monitor = true};
  }
  std::expected<std::string, std::string> device_name(const recorder::AudioDevice& device) override {
    const FakeDevice* found = find(device);
    if (found == nullptr) return std::unexpected(std::string("No such entity"));
    return found->name;
  }
  std::expected<recorder::InputConfig, std::string> default_input_config(const recorder::AudioDevice& device) override {
    const FakeDevice* found = find(device);
    if (found == nullptr) return std::unexpected(std::string("No such entity"));
    return found->config;
  }
  std::expected<std::unique_ptr<recorder::InputStream>, std::string> build_input_stream(
      const recorder::AudioDevice& device, const recorder::InputConfig&, recorder::DataCallback on_data,
      recorder::ErrorCallback on_error) override {
    {
      std::lock_guard lock(mutex_);
      built_on_ = device.id;
    }
    if (build_error) return std::unexpected(*build_error);
    if (!scripts_in_turn.empty()) {
      StreamScript next = std::move(scripts_in_turn.front());
      scripts_in_turn.pop_front();
      return std::make_unique<FakeInputStream>(std::move(next), std::move(on_data), std::move(on_error), start_error);
    }
    const auto own = device_scripts.find(device.id);
    return std::make_unique<FakeInputStream>(own != device_scripts.end() ? own->second : script, std::move(on_data),
                                             std::move(on_error), start_error);
  }

 private:
  void wait_for_gate() {
    if (during_lookup) during_lookup();
    if (lookup_gate) (void)lookup_gate->wait_for(std::chrono::minutes(1));
    if (stall_gate && lookups_to_stall.fetch_sub(1) > 0) {
      if (stalled) stalled->mark_done();
      (void)stall_gate->wait_for(std::chrono::minutes(1));
    }
  }

  const FakeDevice* find(const recorder::AudioDevice& device) const {
    for (const auto& candidate : devices) {
      if (candidate.id == device.id) return &candidate;
    }
    return nullptr;
  }

  mutable std::mutex mutex_;
  std::optional<std::string> built_on_;
};

}  // namespace corvana::testing
