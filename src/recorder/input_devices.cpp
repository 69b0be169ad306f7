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

// Each device once, by its exact name: the default device as its label, first, and every other
// name the first time it comes. A name is never hidden for occurring inside another one
// ("Microphone" beside "USB Microphone" is a device of its own and can be chosen).
std::vector<std::string> get_input_devices(AudioBackend& audio) {
  std::vector<std::string> labels;
  std::vector<std::string> names;
  if (auto device = audio.default_input_device()) {
    if (auto name = readable_name(audio, *device)) {
      labels.push_back(default_device_label(*name));
      names.push_back(std::move(*name));
    }
  }
  auto devices = audio.input_devices();
  if (!devices) return labels;
  // Sound servers list a card's output monitor ("Monitor of <card>") before its input ("<card>"):
  // the inputs come first, as the user looks for them.
  std::ranges::stable_partition(*devices, [](const AudioDevice& device) { return !device.monitor; });
  for (const auto& device : *devices) {
    auto name = readable_name(audio, device);
    // Neither a name listed before nor one that reads as an entry already there: every entry of the
    // list selects one device.
    if (!name || std::ranges::find(names, *name) != names.end() || std::ranges::find(labels, *name) != labels.end())
      continue;
    names.push_back(*name);
    labels.push_back(std::move(*name));
  }
  return labels;
}

}  // namespace corvana::recorder
