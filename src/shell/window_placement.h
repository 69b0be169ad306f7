#pragma once

namespace corvana::shell {

struct Point {
  int x = 0;
  int y = 0;
};
struct Size {
  int width = 0;
  int height = 0;
};
struct Area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Where a window of `size` goes next to a tray icon at `icon` on a screen whose usable part is
// `screen`: centred under the icon for a panel at the top, above it for one at the bottom, beside
// it for one at the left or right edge, and always wholly inside the screen where it fits.
Point window_position_near(Point icon, Size size, Area screen);

}  // namespace corvana::shell
