#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "recorder/app_state.h"
#include "recorder/capture/capture_completion.h"
#include "recorder/recorder_events.h"
#include "recorder/recording_names.h"

namespace corvana::recorder {

class AudioBackend;

struct CaptureRequest {
  // The name the recording was announced under; the file may end up under a later number of the
  // same second (see create_recording_file).
  RecordingName name;
  std::optional<std::string> device_name;
  std::shared_ptr<std::atomic<bool>> recording_flag;
  std::uint32_t sample_rate = 16000;
  std::uint16_t channels = 1;
  // Mixes what the computer plays (the default output's monitor) into the recording.
  bool include_system_audio = false;
  // Told when the file exists and the stream runs, and when the capture has ended, whichever way,
  // with the failure that ended it; may be null.
  std::shared_ptr<CaptureCompletion> completion;
  // Set to the file's path when it differs from name's, while it still holds name's; may be null.
  std::shared_ptr<CurrentPath> current_path;
  // Told of the levels, of the computer's audio lost or back, and when the recording is
  // interrupted, goes on, or ends on its own; may be null.
  std::shared_ptr<const RecorderEvents> events;
};

// The capture thread's body: picks the device, records into a new file for request.name until the
// flag is cleared, a write fails or the microphone cannot go on (see Microphone), then completes the
// file. On failure it logs "Recording thread error: " with the reason and clears the flag. When the
// recording ended without a stop, it emits kRecordingEndedEvent once the file is complete. While
// recording it sends kAudioLevelsEvent every 50 ms and, with the computer's audio,
// kSystemAudioWarningEvent when that is lost or back. Raises request.completion last, in every case.
void run_capture(AudioBackend& audio, const CaptureRequest& request);

// Starts run_capture on a detached thread, which keeps `audio` alive until it ends; the completion
// tells when it has ended.
std::expected<void, std::string> start_capture_thread(std::shared_ptr<AudioBackend> audio, CaptureRequest request);

}  // namespace corvana::recorder
