#pragma once

#include <webkit2/webkit2.h>

namespace corvana::platform {

// Leaves only the items that edit text in the page's context menu. Back, Forward and Reload would
// throw the page's state away (the running time of a recording, notes not yet copied), and link,
// image and inspector items belong to a browser. Answers whether anything is left to show.
bool keep_editing_items(WebKitContextMenu* menu);

}  // namespace corvana::platform
