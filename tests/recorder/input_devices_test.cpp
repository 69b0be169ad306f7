/*
 * Checks the list of device names that get_input_devices builds, by running one parameterised test
 * over a table of cases. A case holds a default device, a listing or the error in its place, and
 * the exact list expected. The test turns the case into a fake backend, calls the function once
 * and compares whole lists, so order matters as much as content. The table pins the rules: the
 * default comes first under its label, inputs precede monitors, a repeated text is listed once,
 * and a device whose name cannot be read is left out.
 */
#include "recorder/input_devices.h"

#include <gtest/gtest.h>

#include "support/case_names.h"

#include "support/fake_audio_backend.h"

namespace corvana::recorder {
namespace {

// Devices are named by their id; an id starting with "!" has a name that cannot be read, and one
// starting with "Monitor of " is an output's monitor.
struct DeviceListCase {
  const char* description;
  // Without a value the backend reports no default, and the expected list then has no entry with
  // the default label.
  std::optional<std::string> default_device;
  // Ids in the order the backend lists them; an unexpected value makes the listing itself fail
  // with that text.
  std::expected<std::vector<std::string>, std::string> devices;
  std::vector<std::string> expected;
};

class GetInputDevices : public ::testing::TestWithParam<DeviceListCase> {};

TEST_P(GetInputDevices, ListsTheDefaultAndInputsBeforeMonitorsEachNameOnce) {
  corvana::testing::FakeAudioBackend backend;
  backend.default_id = GetParam().default_device;
  const auto& ids = GetParam().devices;
  // The error is what makes the listing fail. The loop after it still needs a device to add, so
  // value_or replaces the missing listing with a vector holding the default id alone.
  if (!ids) backend.listing_error = ids.error();
  // A failed listing still leaves the default device answering for its name.
  for (const auto& id : ids.value_or(std::vector<std::string>{GetParam().default_device.value_or("")})) {
    backend.devices.push_back(
        {.id = id,
         .name = id.starts_with("!") ? std::expected<std::string, std::string>(std::unexpected(std::string("no name")))
                                     : std::expected<std::string, std::string>(id),
         .monitor = id.starts_with("Monitor of ")});
  }
  EXPECT_EQ(get_input_devices(backend), GetParam().expected) << GetParam().description;
}

using Names = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Rules, GetInputDevices,
    ::testing::Values(DeviceListCase{"default listed once", "USB Mic", Names{"USB Mic", "Built-in Microphone"},
                                     Names{"\u2B24 USB Mic (Default)", "Built-in Microphone"}},
                      DeviceListCase{"no default", std::nullopt, Names{"A", "B"}, Names{"A", "B"}},
                      DeviceListCase{"name inside the default label", "Studio Mic", Names{"Studio Mic", "Mic"},
                                     Names{"\u2B24 Studio Mic (Default)", "Mic"}},
                      DeviceListCase{"longer name first", std::nullopt, Names{"USB Microphone", "Microphone"},
                                     Names{"USB Microphone", "Microphone"}},
                      DeviceListCase{"a name listed twice", std::nullopt, Names{"Mic", "Mic"}, Names{"Mic"}},
                      DeviceListCase{"the default's own label text as another's name", "Mic",
                                     Names{"Mic", "\u2B24 Mic (Default)"}, Names{"\u2B24 Mic (Default)"}},
                      DeviceListCase{"shorter name first", std::nullopt, Names{"Microphone", "USB Microphone"},
                                     Names{"Microphone", "USB Microphone"}},
                      DeviceListCase{"nothing at all", std::nullopt, Names{}, Names{}},
                      DeviceListCase{"an empty name once", std::nullopt, Names{"", "A", ""}, Names{"", "A"}},
                      DeviceListCase{"unreadable names skipped", "!x", Names{"!x", "A"}, Names{"A"}},
                      DeviceListCase{"enumeration fails", "USB Mic", std::unexpected(std::string("gone")),
                                     Names{"\u2B24 USB Mic (Default)"}},
                      DeviceListCase{"names read as UTF-8", "Mic \xE9", Names{"Mic \xE9", "Caf\xC3\xA9 \xFF\xFE Mic"},
                                     Names{"\u2B24 Mic \uFFFD (Default)", "Caf\u00E9 \uFFFD\uFFFD Mic"}},
                      DeviceListCase{"a card's monitor listed before its input", std::nullopt,
                                     Names{"Monitor of Headset", "Headset", "Monitor of Speakers"},
                                     Names{"Headset", "Monitor of Headset", "Monitor of Speakers"}},
                      DeviceListCase{"a monitor listed before the default input", "Headset",
                                     Names{"Monitor of Headset", "Headset", "USB Mic"},
                                     Names{"\u2B24 Headset (Default)", "USB Mic", "Monitor of Headset"}},
                      DeviceListCase{
                          "inputs and monitors whose names contain others'", std::nullopt,
                          Names{"Monitor of USB Microphone", "USB Microphone", "Microphone", "Monitor of Microphone"},
                          Names{"USB Microphone", "Microphone", "Monitor of USB Microphone", "Monitor of Microphone"}},
                      DeviceListCase{"sameness judged on the text", std::nullopt,
                                     Names{"Mic \xE9", "Mic \xEA", "Mic \uFFFD"}, Names{"Mic \uFFFD"}}),
    DescriptionName{});

}  // namespace
}  // namespace corvana::recorder
