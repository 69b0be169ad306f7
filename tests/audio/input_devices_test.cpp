#include "audio/input_devices.h"

#include <gtest/gtest.h>

#include "fake_audio_backend.h"

namespace corvana {
namespace {

using testing::FakeAudioBackend;
using testing::FakeDevice;

struct ListCase {
  const char* title;
  std::optional<std::string> default_id;
  std::vector<FakeDevice> devices;
  std::vector<std::string> labels;
  std::optional<std::string> listing_error = std::nullopt;
};

class InputDeviceList : public ::testing::TestWithParam<ListCase> {};

TEST_P(InputDeviceList, FollowsTheDefaultAndSubstringRules) {
  FakeAudioBackend audio;
  audio.default_id = GetParam().default_id;
  audio.devices = GetParam().devices;
  audio.listing_error = GetParam().listing_error;
  EXPECT_EQ(get_input_devices(audio), GetParam().labels);
}

std::string list_title(const ::testing::TestParamInfo<ListCase>& info) { return info.param.title; }

const std::unexpected<std::string> kUnreadable{"No such entity"};

INSTANTIATE_TEST_SUITE_P(
    Cases, InputDeviceList,
    ::testing::Values(
        ListCase{"DefaultFirstNotRepeated", "usb",
                 {{"usb", "USB Mic"}, {"in", "Built-in Microphone"}},
                 {"\u2B24 USB Mic (Default)", "Built-in Microphone"}},
        ListCase{"DefaultListedLaterStillFirst", "usb",
                 {{"in", "Built-in Microphone"}, {"usb", "USB Mic"}},
                 {"\u2B24 USB Mic (Default)", "Built-in Microphone"}},
        ListCase{"NoDefault", std::nullopt, {{"a", "A"}, {"b", "B"}}, {"A", "B"}},
        ListCase{"NamePartOfTheDefaultLabel", "studio", {{"studio", "Studio Mic"}, {"mic", "Mic"}},
                 {"\u2B24 Studio Mic (Default)"}},
        ListCase{"ShorterAfterLonger", std::nullopt,
                 {{"u", "USB Microphone"}, {"m", "Microphone"}}, {"USB Microphone"}},
        ListCase{"LongerAfterShorter", std::nullopt,
                 {{"m", "Microphone"}, {"u", "USB Microphone"}}, {"Microphone", "USB Microphone"}},
        ListCase{"NothingAtAll", std::nullopt, {}, {}},
        ListCase{"UnreadableNamesSkipped", "bad",
                 {{"bad", kUnreadable}, {"a", "A"}, {"b", kUnreadable}}, {"A"}},
        ListCase{"EmptyNameOnlyWhenFirst", std::nullopt, {{"e", ""}, {"a", "A"}, {"e2", ""}},
                 {"", "A"}},
        ListCase{"ListingFailsKeepsTheDefault", "usb", {{"usb", "USB Mic"}, {"in", "Line In"}},
                 {"\u2B24 USB Mic (Default)"}, "Connection refused"},
        ListCase{"CaseMatters", std::nullopt, {{"a", "USB MIC"}, {"b", "mic"}}, {"USB MIC", "mic"}}),
    list_title);

}  // namespace
}  // namespace corvana
