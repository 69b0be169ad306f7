/*
 * Checks the label, enabled and visible properties built for a tray menu item, comparing the
 * complete set so that an extra property fails too.
 */
#include "platform/linux/tray/dbusmenu_properties.h"

#include <gtest/gtest.h>

namespace corvana::platform {
namespace {

TEST(DbusmenuProperties, LabelEnabledVisible) {
  const auto properties = dbusmenu_properties({"toggle_window", "Show/Hide", true});
  EXPECT_EQ(properties,
            (DbusmenuProperties{{"label", std::string("Show/Hide")}, {"enabled", true}, {"visible", true}}));
}

// In a dbusmenu label a single underscore marks the access key, so a literal one has to be
// doubled.
TEST(DbusmenuProperties, DisabledItemAndLiteralUnderscore) {
  const auto properties = dbusmenu_properties({"x", "Save_as", false});
  EXPECT_EQ(properties,
            (DbusmenuProperties{{"label", std::string("Save__as")}, {"enabled", false}, {"visible", true}}));
}

}  // namespace
}  // namespace corvana::platform
