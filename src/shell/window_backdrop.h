#pragma once

#include <cstdint>
#include <optional>

namespace corvana::shell {

// An sRGB colour with straight alpha, each channel 0 to 255.
struct Rgba {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// The page's background, `--cv-bg` of ui/src/theme/theme.css: what the window shows before the
// page's first frame, and around the panel's rounded corners where nothing can show through.
inline constexpr Rgba kPageBackground{0x0d, 0x0f, 0x14, 0xff};
inline constexpr Rgba kClear{0, 0, 0, 0};

// How the window is drawn behind the page.
struct WindowBackdrop {
  bool rgba_visual = false;  // the window's pixels carry alpha, which only a compositor blends
  Rgba window;               // painted by the window beneath its view
  Rgba view;                 // painted by the web view before the page's first frame
  // Painted under the page's root element in place of its transparent background, where the
  // browser would otherwise fill it with its own canvas colour for the page's dark colour scheme.
  std::optional<Rgba> page_root;
};

// A transparent window is see-through only where a compositor blends an RGBA visual; anywhere else
// its transparent pixels would show as black, so it shows the page's background around the panel.
// An opaque window leaves its page's colours to the page.
WindowBackdrop window_backdrop(bool transparent, bool composited, bool rgba_visual_available);

}  // namespace corvana::shell
