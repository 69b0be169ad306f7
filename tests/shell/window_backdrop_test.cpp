/*
 * Checks the colours window_backdrop picks for the window, the view and the page's root from three
 * facts: whether transparency is wanted, whether a compositor runs and whether an RGBA visual is
 * available. A table covers the choice; the last test reads the theme's stylesheet and compares
 * its background with the compiled-in colour.
 */
#include "shell/window_backdrop.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "support/case_names.h"

namespace corvana::shell {
namespace {

// Empty, meaning that no colour is given for the page's root.
constexpr std::optional<Rgba> kPageRootLeftAlone;

struct BackdropCase {
  const char* description;
  bool transparent;
  bool composited;
  bool rgba_available;
  bool rgba_visual;
  Rgba window;
  Rgba view;
  std::optional<Rgba> page_root;
};
class Backdrop : public testing::TestWithParam<BackdropCase> {};

TEST_P(Backdrop, IsSeeThroughOnlyWhereACompositorBlendsIt) {
  const auto& c = GetParam();
  const auto backdrop = window_backdrop(c.transparent, c.composited, c.rgba_available);
  EXPECT_EQ(backdrop.rgba_visual, c.rgba_visual);
  EXPECT_EQ(backdrop.window, c.window);
  EXPECT_EQ(backdrop.view, c.view);
  EXPECT_EQ(backdrop.page_root, c.page_root);
}

constexpr Rgba kPage = kPageBackground;
// A see-through window needs all three inputs true. Where it was wanted but cannot be had, the
// page's root gets the opaque colour as well; a window meant to be opaque leaves the root alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, Backdrop,
    testing::Values(
        BackdropCase{"composited with an RGBA visual", true, true, true, true, kClear, kClear, kPageRootLeftAlone},
        BackdropCase{"no compositor", true, false, true, false, kPage, kPage, kPage},
        BackdropCase{"composited without an RGBA visual", true, true, false, false, kPage, kPage, kPage},
        BackdropCase{"neither", true, false, false, false, kPage, kPage, kPage},
        BackdropCase{"opaque window on a compositor", false, true, true, false, kPage, kPage, kPageRootLeftAlone},
        BackdropCase{"opaque window without one", false, false, false, false, kPage, kPage, kPageRootLeftAlone}),
    DescriptionName());

// The native side paints the page's background before the page can; both must be the same colour,
// or the first frame flashes.
TEST(Backdrop, PageBackgroundIsTheThemeBackground) {
  std::ifstream in(CORVANA_THEME_CSS);
  ASSERT_TRUE(in) << CORVANA_THEME_CSS;
  std::stringstream css;
  css << in.rdbuf();
  // Kept in a variable because the match refers into this string and is read further down.
  const std::string text = css.str();
  std::smatch found;
  ASSERT_TRUE(std::regex_search(text, found, std::regex(R"(--cv-bg:\s*(#[0-9a-fA-F]{6})\s*;)")));
  const auto& c = kPageBackground;
  // Prints lower-case digits, two for each channel, so 10 becomes 0a; a theme colour written in
  // capitals would fail here even if equal in value.
  EXPECT_EQ(found[1].str(), fmt::format("#{:02x}{:02x}{:02x}", c.red, c.green, c.blue));
  EXPECT_EQ(c.alpha, 255);
}

}  // namespace
}  // namespace corvana::shell
