#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace corvana::library {

// The UTC start a recording's name carries: "corvana_YYYYMMDD_HHMMSS.wav", or with "_N" before
// ".wav" for the later ones of the same second. Nothing for any other name or an impossible date.
std::optional<std::chrono::sys_seconds> start_time_from_name(std::string_view name);

}  // namespace corvana::library
