#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "recorder/capture/capture_completion.h"
#include "recorder/recorder_events.h"
#include "base/state_lock.h"

namespace corvana::recorder {

// The path of the current or most recent recording, behind a lock of its own. The commands take it
// only while they hold the state lock; the capture thread, which never takes the state lock, takes
// it alone when its file had to go under another name than the one announced.
struct CurrentPath {
  std::mutex mutex;
  std::optional<std::filesystem::path> value;
};

struct AudioRecorder {
  std::filesystem::path output_dir;
  std::uint32_t sample_rate = 16000;
  std::uint16_t channels = 1;
  // The flag of the current or most recent recording, shared with its capture thread, which clears
  // it when the capture fails. Every recording gets a new one: a capture that outlived its stop's
  // wait keeps watching its own, cleared flag and never records into a newer recording.
  std::shared_ptr<std::atomic<bool>> recording_flag = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<CurrentPath> current_path = std::make_shared<CurrentPath>();
  // Raised by the most recent capture thread once it has ended and its file is complete; null
  // until the first recording starts.
  std::shared_ptr<CaptureCompletion> last_capture;
  // Shared with every capture thread, which emits without taking the state lock.
  std::shared_ptr<RecorderEvents> events = std::make_shared<RecorderEvents>();

  void emit(std::string_view name, nlohmann::ordered_json payload) const { events->emit(name, std::move(payload)); }
};

struct AppState {
  AudioRecorder audio_recorder;
  std::filesystem::path recordings_dir;
  // recordings_dir as the page shows it (shown_recordings_folder); empty: its path as text.
  std::string recordings_dir_shown;
  // The recordings this process encoded for the trip to Gemini and has not yet discarded, by id:
  // the only files outside the recordings folder the page may read or remove.
  std::map<std::string, std::filesystem::path, std::less<>> prepared_files;
};

// Builds the start-up state: both paths name the same recordings folder.
AppState make_app_state(const std::filesystem::path& recordings_folder);

using SharedState = base::PoisonableMutex<AppState>;

}  // namespace corvana::recorder
