/*
 * Repacks rows of RGB or RGBA bytes as A, R, G, B, after checking that the sizes fit.
 */
#include "platform/linux/tray/tray_pixmap.h"

namespace corvana::platform {

std::string argb32_pixels(const RgbImage& image) {
  const std::size_t channels = image.has_alpha ? 4 : 3;
  // Checked before the casts, where a negative size would turn huge.
  if (image.width <= 0 || image.height <= 0 || image.stride < 0) return {};
  const auto width = static_cast<std::size_t>(image.width);
  const auto height = static_cast<std::size_t>(image.height);
  const auto stride = static_cast<std::size_t>(image.stride);
  if (stride < width * channels) return {};
  // The last row needs no padding: RGB, 3 by 2, stride 12 takes 12 + 9 = 21 bytes, not 24.
  if (image.pixels.size() < (height - 1) * stride + width * channels) return {};

  std::string argb;
  argb.reserve(width * height * 4);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* row = image.pixels.data() + y * stride;
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint8_t* pixel = row + x * channels;
      argb.push_back(static_cast<char>(image.has_alpha ? pixel[3] : 0xFF));
      argb.push_back(static_cast<char>(pixel[0]));
      argb.push_back(static_cast<char>(pixel[1]));
      argb.push_back(static_cast<char>(pixel[2]));
    }
  }
  return argb;
}

}  // namespace corvana::platform
