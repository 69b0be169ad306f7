#include "shell/window_placement.h"

#include <algorithm>

namespace corvana::shell {
namespace {

// Between the icon and the window, so the window does not cover the panel it came from.
constexpr int kGap = 8;

int clamp_into(int position, int length, int start, int extent) {
  // A window larger than the screen keeps its top left corner on it.
  return std::max(start, std::min(position, start + extent - length));
}

}  // namespace

Point window_position_near(Point icon, Size size, Area screen) {
  const int left = icon.x - screen.x;
  const int right = screen.x + screen.width - icon.x;
  const int top = icon.y - screen.y;
  const int bottom = screen.y + screen.height - icon.y;
  const int nearest = std::min({left, right, top, bottom});
  // The point lies on the panel, about as far from the panel's inner edge as from the screen's;
  // a point on a panel outside the usable part counts as on its edge.
  const int away = std::max(0, nearest) + kGap;
  Point placed{icon.x - size.width / 2, icon.y - size.height / 2};
  if (nearest == top) {
    placed.y = icon.y + away;
  } else if (nearest == bottom) {
    placed.y = icon.y - away - size.height;
  } else if (nearest == left) {
    placed.x = icon.x + away;
  } else {
    placed.x = icon.x - away - size.width;
  }
  return {clamp_into(placed.x, size.width, screen.x, screen.width),
          clamp_into(placed.y, size.height, screen.y, screen.height)};
}

}  // namespace corvana::shell
