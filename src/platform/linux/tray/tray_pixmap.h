#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace corvana::platform {

// An image's pixels as GdkPixbuf holds them: `height` rows `stride` bytes apart, each pixel R, G, B
// and, with `has_alpha`, A. The last row may end right after its last pixel.
struct RgbImage {
  std::span<const std::uint8_t> pixels;
  int width = 0;
  int height = 0;
  int stride = 0;
  bool has_alpha = false;
};

// The pixels as a StatusNotifierItem's IconPixmap wants them: ARGB32 in network byte order (A, R,
// G, B per pixel, row after row, nothing between rows). An image without alpha is opaque. Empty when
// the sizes do not fit the pixels.
std::string argb32_pixels(const RgbImage& image);

}  // namespace corvana::platform
