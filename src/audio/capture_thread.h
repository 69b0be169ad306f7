#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace corvana {

class AudioBackend;

struct CaptureRequest {
  std::filesystem::path path;
  std::optional<std::string> device_name;
  std::shared_ptr<std::atomic<bool>> recording_flag;
  std::uint32_t sample_rate = 16000;
  std::uint16_t channels = 1;
};

// Starts the detached capture thread for one recording. `audio` must outlive the thread.
std::expected<void, std::string> start_capture_thread(AudioBackend& audio, CaptureRequest request);

}  // namespace corvana
