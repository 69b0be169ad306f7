#pragma once

#include <string>
#include <string_view>

namespace corvana::recorder {

inline constexpr std::string_view kDefaultMark = "\u2B24 ";
inline constexpr std::string_view kDefaultSuffix = " (Default)";

// "⬤ <name> (Default)": how the device list marks the system's default input device.
std::string default_device_label(std::string_view device_name);

// Removes every leading "⬤ " and then every trailing " (Default)", so that a label from the
// device list names its device again.
std::string normalize_device_name(std::string_view label);

}  // namespace corvana::recorder
