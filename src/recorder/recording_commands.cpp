#include "recorder/recording_commands.h"

#include <chrono>

#include "base/try.h"
#include "recorder/capture/capture_thread.h"
#include "base/path_text.h"
#include "recorder/recording_names.h"
#include "log/logging.h"

namespace corvana::recorder {
namespace {

// How long a start waits for the capture thread to create the file and open the stream. Both take
// milliseconds; the bound only keeps a hung sound server from holding the start forever.
constexpr auto kStartBound = std::chrono::seconds(5);
// How long a stop waits for the capture thread to see the flag and complete the file; the capture
// signals its end, so a stop answers as soon as the file is whole. Completing takes at most one flag
// poll, a stream teardown and two small writes; the bound only guards against a hung device.
constexpr auto kCompletionBound = std::chrono::seconds(5);

// A capture that does not see the stop in time is held in a call to the sound server: the file is
// completed here instead, so that no answer names a file whose header still describes its last
// checkpoint.
std::expected<void, std::string> wait_for_capture_end(const AudioRecorder& recorder) {
  if (!recorder.last_capture || recorder.last_capture->wait_for(kCompletionBound)) return {};
  log::recorder().warn("The capture thread did not complete the recording within {} s; completing it here",
                       kCompletionBound.count());
  return recorder.last_capture->finish_here().value_or(std::expected<void, std::string>());
}

std::optional<std::string> capture_failure(const AudioRecorder& recorder) {
  return recorder.last_capture ? recorder.last_capture->take_failure() : std::nullopt;
}

}  // namespace

std::expected<std::string, std::string> start_recording(recorder::SharedState& shared,
                                                        std::shared_ptr<AudioBackend> audio,
                                                        std::optional<std::string> device_name,
                                                        bool include_system_audio) {
  CORVANA_TRY(auto state, shared.lock());
  AudioRecorder& recorder = state->audio_recorder;
  if (recorder.recording_flag->load()) return std::unexpected(std::string(kAlreadyRecordingText));

  std::error_code error;
  std::filesystem::create_directories(recorder.output_dir, error);
  if (error) return std::unexpected("Failed to create output dir: " + error.message());

  CORVANA_TRY(auto seconds, unix_seconds(std::chrono::system_clock::now()));
  const RecordingName name = unused_recording_name(recorder.output_dir, base::utc_from_unix_seconds(seconds));
  const auto path = name.path();

  std::optional<std::filesystem::path> previous_path = path;
  {
    std::lock_guard path_lock(recorder.current_path->mutex);
    std::swap(previous_path, recorder.current_path->value);
  }
  // A start that fails leaves the path of the recording before it.
  const auto restore_path = [&] {
    std::lock_guard path_lock(recorder.current_path->mutex);
    recorder.current_path->value = previous_path;
  };
  recorder.recording_flag = std::make_shared<std::atomic<bool>>(true);
  recorder.last_capture = std::make_shared<CaptureCompletion>();
  auto started = start_capture_thread(std::move(audio), CaptureRequest{
                                                            .name = name,
                                                            .device_name = std::move(device_name),
                                                            .recording_flag = recorder.recording_flag,
                                                            .sample_rate = recorder.sample_rate,
                                                            .channels = recorder.channels,
                                                            .include_system_audio = include_system_audio,
                                                            .completion = recorder.last_capture,
                                                            .current_path = recorder.current_path,
                                                            .events = recorder.events,
                                                        });
  if (!started) {
    recorder.recording_flag->store(false);
    recorder.last_capture.reset();
    restore_path();
    return std::unexpected("Failed to start recording thread: " + started.error());
  }
  // The answer waits for the file and the stream, so that it names the file actually written (the
  // name may have been taken in the meantime) and a capture that cannot begin says why at once.
  auto outcome = recorder.last_capture->wait_for_start(kStartBound);
  // The stream may have opened just as the wait ran out.
  if (!outcome && !recorder.last_capture->call_off()) outcome = recorder.last_capture->wait_for_start(kStartBound);
  if (!outcome) {
    // Called off: should the stream open after all, the capture removes its file and ends.
    recorder.recording_flag->store(false);
    restore_path();
    log::recorder().error("Recording thread error: {}", kStartTimeoutText);
    return std::unexpected(std::string(kStartTimeoutText));
  }
  if (!*outcome) {
    restore_path();
    return std::unexpected(outcome->error());
  }
  std::string answer = base::path_text(**outcome);
  log::recorder().info("Recording started: {}", answer);
  return answer;
}

std::expected<std::string, std::string> stop_recording(recorder::SharedState& shared) {
  CORVANA_TRY(auto state, shared.lock());
  AudioRecorder& recorder = state->audio_recorder;
  if (!recorder.recording_flag->load()) {
    // A recording that a failed write ended on its own is answered with that failure, once.
    if (auto failure = capture_failure(recorder)) return std::unexpected(std::move(*failure));
    return std::unexpected(std::string(kNotRecordingText));
  }
  recorder.recording_flag->store(false);
  CORVANA_RETURN_IF_ERROR(wait_for_capture_end(recorder));
  if (auto failure = capture_failure(recorder)) return std::unexpected(std::move(*failure));

  std::lock_guard path_lock(recorder.current_path->mutex);
  if (!recorder.current_path->value) return std::unexpected(std::string("No recording file found"));
  return base::path_text(*recorder.current_path->value);
}

std::expected<bool, std::string> is_recording(recorder::SharedState& shared) {
  CORVANA_TRY(auto state, shared.lock());
  return state->audio_recorder.recording_flag->load();
}

std::expected<std::optional<std::string>, std::string> get_recording_path(recorder::SharedState& shared) {
  CORVANA_TRY(auto state, shared.lock());
  CurrentPath& current = *state->audio_recorder.current_path;
  std::lock_guard path_lock(current.mutex);
  if (!current.value) return std::optional<std::string>{};
  return std::optional<std::string>(base::path_text(*current.value));
}

void finish_recording_before_exit(recorder::SharedState& shared) {
  // A command that failed while holding the lock must not cost a running recording its last second.
  // Only the flag and the completion are touched here, and no failed holder leaves those half-set.
  auto state = shared.lock_despite_poison();
  AudioRecorder& recorder = state->audio_recorder;
  // A capture still completing after an earlier stop is waited for as well.
  recorder.recording_flag->store(false);
  if (auto completed = wait_for_capture_end(recorder); !completed) {
    log::recorder().error("The recording could not be completed: {}", completed.error());
  }
}

}  // namespace corvana::recorder
