#include "recorder/input_devices.h"

#include <algorithm>
#include <optional>

#include "recorder/audio_backend.h"
#include "recorder/device_labels.h"
#include "base/path_text.h"

namespace corvana::recorder {
namespace {

// Names come from the sound server as bytes, but the list goes to the page as JSON, which holds
// only text; and this command has no way to fail.
std::optional<std::string> readable_name(AudioBackend& audio, const AudioDevice& device) {
  auto name = audio.device_name(device);
  if (!name) return std::nullopt;
  return base::lossy_utf8(*name);
}

}  // namespace

std::vector<std::string> get_input_devices(AudioBackend& audio) {
  std::vector<std::string> labels;
  if (auto device = audio.default_input_device()) {
    if (auto name = readable_name(audio, *device)) labels.push_back(default_device_label(*name));
  }
  auto devices = audio.input_devices();
  if (!devices) return labels;
  // Sound servers list a card's output monitor ("Monitor of <card>") before its input ("<card>"):
  // taken in that order, the containment rule below would hide the input.
  std::ranges::stable_partition(*devices, [](const AudioDevice& device) { return !device.monitor; });
  for (const auto& device : *devices) {
    auto name = readable_name(audio, device);
    if (!name) continue;
    const bool already_named = std::ranges::any_of(
        labels, [&](const std::string& label) { return label.find(*name) != std::string::npos; });
    if (labels.empty() || !already_named) labels.push_back(std::move(*name));
  }
  return labels;
}

}  // namespace corvana::recorder
