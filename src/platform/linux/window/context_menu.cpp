/*
 * Filters WebKit's context menu in one pass: an entry is kept, marked for removal or, if a
 * separator, held back until later entries decide. Editing entries are recognised by their stock
 * action, so labels and translations play no part.
 */
#include "platform/linux/window/context_menu.h"

#include <algorithm>
#include <array>
#include <vector>

namespace corvana::platform {
namespace {

constexpr std::array kEditingActions{
    WEBKIT_CONTEXT_MENU_ACTION_CUT,
    WEBKIT_CONTEXT_MENU_ACTION_COPY,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
    WEBKIT_CONTEXT_MENU_ACTION_DELETE,
    WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
    WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
    WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
    WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
    WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
    WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
};

bool is_editing(WebKitContextMenuItem* item) {
  return std::ranges::find(kEditingActions, webkit_context_menu_item_get_stock_action(item)) != kEditingActions.end();
}

}  // namespace

bool keep_editing_items(WebKitContextMenu* menu) {
  // A separator stays only between two kept items.
  std::vector<WebKitContextMenuItem*> dropped;
  // Held back since the last kept item; if still set after the loop, nothing kept follows it.
  WebKitContextMenuItem* open_separator = nullptr;
  bool any_kept = false;
  for (GList* node = webkit_context_menu_get_items(menu); node != nullptr; node = node->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    if (webkit_context_menu_item_is_separator(item)) {
      // For Cut, separator, Reload, separator, Paste, the first separator is held, Reload and the
      // second are dropped, and Paste settles the first.
      if (any_kept && open_separator == nullptr) {
        open_separator = item;
      } else {
        dropped.push_back(item);
      }
    } else if (is_editing(item)) {
      any_kept = true;
      open_separator = nullptr;
    } else {
      dropped.push_back(item);
    }
  }
  if (open_separator != nullptr) dropped.push_back(open_separator);
  // Removed only now, since removal frees the list node the loop would step on from.
  for (auto* item : dropped) webkit_context_menu_remove(menu, item);
  return any_kept;
}

}  // namespace corvana::platform
