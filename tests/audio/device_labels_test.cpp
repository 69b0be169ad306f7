#include "audio/device_labels.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

struct NormalizeCase {
  std::string label;
  std::string name;
};

class NormalizeDeviceName : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeDeviceName, StripsTheDefaultMarksOnly) {
  EXPECT_EQ(normalize_device_name(GetParam().label), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Labels, NormalizeDeviceName,
    ::testing::Values(NormalizeCase{"\u2B24 USB Mic (Default)", "USB Mic"}, NormalizeCase{"USB Mic (Default) (Default)", "USB Mic"},
                      NormalizeCase{"\u2B24 \u2B24 USB Mic", "USB Mic"}, NormalizeCase{"Studio (Default) Mic", "Studio (Default) Mic"},
                      NormalizeCase{"USB Mic \u2B24 ", "USB Mic \u2B24 "}, NormalizeCase{"\u2B24USB Mic", "\u2B24USB Mic"},
                      NormalizeCase{"(Default) Mic", "(Default) Mic"}, NormalizeCase{"", ""},
                      NormalizeCase{"\u2B24  (Default)", ""}, NormalizeCase{"Mic (default)", "Mic (default)"}));

TEST(DefaultDeviceLabel, DecoratesTheNameAndRoundTrips) {
  EXPECT_EQ(default_device_label("USB Mic"), "\u2B24 USB Mic (Default)");
  EXPECT_EQ(normalize_device_name(default_device_label("Monitor of Speakers")), "Monitor of Speakers");
}

}  // namespace
}  // namespace corvana
