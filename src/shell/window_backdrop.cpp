/*
 * Picks the colours behind the page from three facts about the window, which gets see-through
 * pixels when all of them hold.
 */
#include "shell/window_backdrop.h"

namespace corvana::shell {

WindowBackdrop window_backdrop(bool transparent, bool composited, bool rgba_visual_available) {
  if (!transparent) return {.rgba_visual = false, .window = kPageBackground, .view = kPageBackground, .page_root = {}};
  if (composited && rgba_visual_available)
    return {.rgba_visual = true, .window = kClear, .view = kClear, .page_root = {}};
  // The one case that sets page_root, as nothing can show through here.
  return {.rgba_visual = false, .window = kPageBackground, .view = kPageBackground, .page_root = kPageBackground};
}

}  // namespace corvana::shell
