#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

#include "audio/utc_time.h"

namespace corvana {

inline constexpr const char* kClockBeforeEpochText = "System clock is set before 1970-01-01; cannot name the recording";

// "corvana_YYYYMMDD_HHMMSS.wav" for a recording started at the given UTC time.
std::string recording_file_name(const UtcDateTime& started);

// Seconds since the epoch of a system-clock instant, or kClockBeforeEpochText for an instant
// before 1970.
std::expected<std::uint64_t, std::string> unix_seconds(std::chrono::system_clock::time_point instant);

// The path for a recording started at `started` in `folder`. A recording started within the same
// UTC second as an existing file gets "_2", "_3", … before ".wav", so no earlier file is ever
// overwritten; the first keeps the plain name.
std::filesystem::path unused_recording_path(const std::filesystem::path& folder, const UtcDateTime& started);

}  // namespace corvana
