#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "audio/capture_completion.h"

namespace corvana {

class AudioBackend;

struct CaptureRequest {
  std::filesystem::path path;
  std::optional<std::string> device_name;
  std::shared_ptr<std::atomic<bool>> recording_flag;
  std::uint32_t sample_rate = 16000;
  std::uint16_t channels = 1;
  // Raised when the capture has ended, whichever way; may be null.
  std::shared_ptr<CaptureCompletion> completion;
};

// The capture thread's body: picks the device, records into request.path until the flag is
// cleared, then completes the file. On failure it logs "Recording thread error: " with the reason
// and clears the flag. Raises request.completion last, in every case.
void run_capture(AudioBackend& audio, const CaptureRequest& request);

// Starts run_capture on a detached thread. `audio` must outlive the thread; the completion tells
// when it has ended.
std::expected<void, std::string> start_capture_thread(AudioBackend& audio, CaptureRequest request);

}  // namespace corvana
