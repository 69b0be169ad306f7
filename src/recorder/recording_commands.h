#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "recorder/app_state.h"

namespace corvana::recorder {

class AudioBackend;

inline constexpr std::string_view kStartTimeoutText = "The input device did not open within 5 seconds";
// The two refusals the page tells apart from every other failure, by their codes.
inline constexpr std::string_view kAlreadyRecordingText = "Already recording";
inline constexpr std::string_view kNotRecordingText = "Not currently recording";

// Answers once the recording's file exists and its stream runs, with the file's path, or with the
// capture's own failure when it cannot begin. The capture thread shares ownership of `audio`, so that
// a capture hung in a device call never outlives the backend it is calling.
std::expected<std::string, std::string> start_recording(recorder::SharedState& state,
                                                        std::shared_ptr<AudioBackend> audio,
                                                        std::optional<std::string> device_name,
                                                        bool include_system_audio = false);
// Answers the recording's path once its file is complete, or the failure that ended it early.
std::expected<std::string, std::string> stop_recording(recorder::SharedState& state);
std::expected<bool, std::string> is_recording(recorder::SharedState& state);
std::expected<std::optional<std::string>, std::string> get_recording_path(recorder::SharedState& state);

// Stops a running recording and waits until its file is complete; for quitting and signals. Works
// on a poisoned state lock too.
void finish_recording_before_exit(recorder::SharedState& state);

}  // namespace corvana::recorder
