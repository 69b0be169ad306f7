/*
 * Answers every request with the same error and starts nothing, so a request's completion is never
 * raised here.
 */
#include "audio/capture_thread.h"

namespace corvana {

std::expected<void, std::string> start_capture_thread(AudioBackend&, CaptureRequest) {
  return std::unexpected(std::string("Audio capture is not available in this build"));
}

}  // namespace corvana
