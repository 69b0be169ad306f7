#pragma once

#include <string>
#include <vector>

namespace corvana::recorder {

class AudioBackend;

// The labels of the input devices, the default device first as "⬤ <name> (Default)", each device
// name once.
std::vector<std::string> get_input_devices(AudioBackend& audio);

}  // namespace corvana::recorder
