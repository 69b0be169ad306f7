/*
 * Feeds small hand-written images to argb32_pixels and compares the bytes it returns. The rows of
 * the table cover the reordering of RGB and RGBA pixels, row padding, and sizes that do not fit
 * the data, for which an empty string is expected. One parameterized test runs them all, named by
 * their descriptions.
 */
#include "platform/linux/tray/tray_pixmap.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/case_names.h"

namespace corvana::platform {
namespace {

struct PixmapCase {
  const char* description;
  std::vector<std::uint8_t> pixels;
  int width;
  int height;
  // Bytes from the start of one row to the start of the next, padding included.
  int stride;
  bool has_alpha;
  // Expected bytes in the order A, R, G, B. Cases with pixels pass an explicit length, because a
  // zero alpha byte would otherwise end the string at once.
  std::string argb;
};

class ArgbPixels : public ::testing::TestWithParam<PixmapCase> {};

TEST_P(ArgbPixels, AreNetworkOrderArgbRowAfterRow) {
  const auto& c = GetParam();
  EXPECT_EQ(argb32_pixels({c.pixels, c.width, c.height, c.stride, c.has_alpha}), c.argb);
}

// In the padded case the stride is 6 and a row is one 4-byte pixel, so the second row starts at
// byte 6 and bytes 4 and 5 are skipped. The short last row needs 4 + 3 = 7 bytes, not 8. Two RGBA
// pixels need 8 bytes a row, so a stride of 4 is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgbPixels,
    ::testing::Values(
        PixmapCase{"rgba pixel moves alpha first",
                   {0x11, 0x22, 0x33, 0x44},
                   1,
                   1,
                   4,
                   true,
                   std::string("\x44\x11\x22\x33", 4)},
        PixmapCase{"rgb pixel is opaque", {0x11, 0x22, 0x33}, 1, 1, 3, false, std::string("\xFF\x11\x22\x33", 4)},
        PixmapCase{"rows padded to their stride lose the padding",
                   {1, 2, 3, 4, 0xEE, 0xEE, 5, 6, 7, 8, 0xEE, 0xEE},
                   1,
                   2,
                   6,
                   true,
                   std::string("\x04\x01\x02\x03\x08\x05\x06\x07", 8)},
        PixmapCase{"the last row may end after its last pixel",
                   {1, 2, 3, 0xEE, 4, 5, 6},
                   1,
                   2,
                   4,
                   false,
                   std::string("\xFF\x01\x02\x03\xFF\x04\x05\x06", 8)},
        PixmapCase{"two pixels in a row keep their order",
                   {1, 2, 3, 9, 4, 5, 6, 8},
                   2,
                   1,
                   8,
                   true,
                   std::string("\x09\x01\x02\x03\x08\x04\x05\x06", 8)},
        PixmapCase{"fully transparent stays transparent",
                   {0xFF, 0xFF, 0xFF, 0x00},
                   1,
                   1,
                   4,
                   true,
                   std::string("\x00\xFF\xFF\xFF", 4)},
        PixmapCase{"too few pixels for the sizes", {1, 2, 3}, 1, 1, 4, true, ""},
        PixmapCase{"a stride shorter than a row", {1, 2, 3, 4, 5, 6, 7, 8}, 2, 1, 4, true, ""},
        PixmapCase{"no width", {1, 2, 3, 4}, 0, 1, 4, true, ""},
        PixmapCase{"negative height", {1, 2, 3, 4}, 1, -1, 4, true, ""},
        PixmapCase{"no pixels", {}, 1, 1, 4, true, ""}),
    DescriptionName());

}  // namespace
}  // namespace corvana::platform
