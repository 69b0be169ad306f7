#pragma once

#include <expected>
#include <optional>
#include <string>

#include "audio/app_state.h"

namespace corvana {

class AudioBackend;

std::expected<std::string, std::string> start_recording(SharedState& state, AudioBackend& audio,
                                                        std::optional<std::string> device_name);
std::expected<std::string, std::string> stop_recording(SharedState& state);
std::expected<bool, std::string> is_recording(SharedState& state);
std::expected<std::optional<std::string>, std::string> get_recording_path(SharedState& state);

// Stops a running recording and waits until its file is complete; for quitting and signals. Works
// on a poisoned state lock too.
void finish_recording_before_exit(SharedState& state);

}  // namespace corvana
