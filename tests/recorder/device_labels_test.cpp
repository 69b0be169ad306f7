/*
 * Checks that the marks put on a default device's label can be taken off again, leaving the plain
 * name.
 */
#include "recorder/device_labels.h"

#include <gtest/gtest.h>

namespace corvana::recorder {
namespace {

TEST(NormalizeDeviceName, StripsTheDefaultMarksAndNothingElse) {
  // Repeated marks go as well, but only at the ends: "(Default)" in the middle of a name stays.
  const std::pair<const char*, const char*> cases[] = {
      {"\u2B24 USB Mic (Default)", "USB Mic"},
      {"USB Mic (Default) (Default)", "USB Mic"},
      {"\u2B24 \u2B24 USB Mic", "USB Mic"},
      {"Studio (Default) Mic", "Studio (Default) Mic"},
      {"USB Mic", "USB Mic"},
      {"", ""},
      {"\u2B24USB Mic", "\u2B24USB Mic"},  // the mark is the circle and a blank
  };
  for (const auto& [label, expected] : cases) EXPECT_EQ(normalize_device_name(label), expected) << label;
}

TEST(DefaultDeviceLabel, DecoratesTheNameSoThatNormalizingGivesItBack) {
  EXPECT_EQ(default_device_label("USB Mic"), "\u2B24 USB Mic (Default)");
  // Guards the pair against drifting apart if one mark changes.
  EXPECT_EQ(normalize_device_name(default_device_label("USB Mic")), "USB Mic");
}

}  // namespace
}  // namespace corvana::recorder
