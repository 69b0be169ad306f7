#include "audio/input_devices.h"

#include <gtest/gtest.h>

#include "case_names.h"

#include "audio/audio_backend.h"

namespace corvana {
namespace {

// Devices are named by their id; an id starting with "!" has a name that cannot be read.
class DeviceListBackend final : public AudioBackend {
 public:
  std::optional<std::string> default_device;
  std::expected<std::vector<std::string>, std::string> devices = std::vector<std::string>{};

  std::optional<AudioDevice> default_input_device() override {
    if (!default_device) return std::nullopt;
    return AudioDevice{*default_device};
  }
  std::expected<std::vector<AudioDevice>, std::string> input_devices() override {
    if (!devices) return std::unexpected(devices.error());
    std::vector<AudioDevice> out;
    for (const auto& id : *devices) out.push_back({id});
    return out;
  }
  std::expected<std::string, std::string> device_name(const AudioDevice& device) override {
    if (device.id.starts_with("!")) return std::unexpected(std::string("no name"));
    return device.id;
  }
  std::expected<InputConfig, std::string> default_input_config(const AudioDevice&) override {
    return std::unexpected(std::string("unused"));
  }
  std::expected<std::unique_ptr<InputStream>, std::string> build_input_stream(const AudioDevice&, const InputConfig&,
                                                                             DataCallback, ErrorCallback) override {
    return std::unexpected(std::string("unused"));
  }
};

struct DeviceListCase {
  const char* description;
  std::optional<std::string> default_device;
  std::expected<std::vector<std::string>, std::string> devices;
  std::vector<std::string> expected;
};

class GetInputDevices : public testing::TestWithParam<DeviceListCase> {};

TEST_P(GetInputDevices, ListsTheDefaultFirstAndSkipsNamesAlreadyContained) {
  DeviceListBackend backend;
  backend.default_device = GetParam().default_device;
  backend.devices = GetParam().devices;
  EXPECT_EQ(get_input_devices(backend), GetParam().expected) << GetParam().description;
}

using Names = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Rules, GetInputDevices,
    testing::Values(
        DeviceListCase{"default listed once", "USB Mic", Names{"USB Mic", "Built-in Microphone"},
                       Names{"\u2B24 USB Mic (Default)", "Built-in Microphone"}},
        DeviceListCase{"no default", std::nullopt, Names{"A", "B"}, Names{"A", "B"}},
        DeviceListCase{"name inside the default label", "Studio Mic", Names{"Studio Mic", "Mic"},
                       Names{"\u2B24 Studio Mic (Default)"}},
        DeviceListCase{"longer name first", std::nullopt, Names{"USB Microphone", "Microphone"}, Names{"USB Microphone"}},
        DeviceListCase{"shorter name first", std::nullopt, Names{"Microphone", "USB Microphone"},
                       Names{"Microphone", "USB Microphone"}},
        DeviceListCase{"nothing at all", std::nullopt, Names{}, Names{}},
        DeviceListCase{"empty name only into an empty list", std::nullopt, Names{"", "A", ""}, Names{"", "A"}},
        DeviceListCase{"unreadable names skipped", "!x", Names{"!x", "A"}, Names{"A"}},
        DeviceListCase{"enumeration fails", "USB Mic", std::unexpected(std::string("gone")),
                       Names{"\u2B24 USB Mic (Default)"}}),
    DescriptionName{});

}  // namespace
}  // namespace corvana
