/*
 * Builds real WebKit context menus, lets keep_editing_items prune them in place, and reads back
 * what is left. A case lists the actions offered and those expected to stay, with separators
 * written as an action of their own so that both lists compare directly. The returned flag is
 * checked against the same list: it must be false exactly when nothing is left to show.
 */
#include "platform/linux/window/context_menu.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/case_names.h"
#include "platform/linux/glib_ptr.h"

namespace corvana::platform {
namespace {

// Marks a separator in the action lists; the test turns it into a separator item when building the
// menu and back again when reading it.
constexpr auto kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
constexpr auto kCut = WEBKIT_CONTEXT_MENU_ACTION_CUT;
constexpr auto kCopy = WEBKIT_CONTEXT_MENU_ACTION_COPY;
constexpr auto kPaste = WEBKIT_CONTEXT_MENU_ACTION_PASTE;
constexpr auto kSelectAll = WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL;
constexpr auto kEmoji = WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI;
constexpr auto kBack = WEBKIT_CONTEXT_MENU_ACTION_GO_BACK;
constexpr auto kForward = WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD;
constexpr auto kReload = WEBKIT_CONTEXT_MENU_ACTION_RELOAD;
constexpr auto kInspect = WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT;
constexpr auto kOpenLink = WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW;
constexpr auto kDownloadLink = WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK;

using Actions = std::vector<WebKitContextMenuAction>;

struct MenuCase {
  const char* description;
  Actions offered;
  Actions shown;  // empty: no menu at all
};

class KeepEditingItems : public ::testing::TestWithParam<MenuCase> {};

TEST_P(KeepEditingItems, LeavesOnlyTextEditingWithTidySeparators) {
  // The new menu comes with a reference that the pointer takes over, so it is released even when
  // an expectation fails.
  auto menu = GRefPtr<WebKitContextMenu>::adopt(webkit_context_menu_new());
  for (const auto action : GetParam().offered) {
    webkit_context_menu_append(menu.get(), action == kSeparator
                                               ? webkit_context_menu_item_new_separator()
                                               : webkit_context_menu_item_new_from_stock_action(action));
  }

  const bool show = keep_editing_items(menu.get());

  Actions shown;
  // The list belongs to the menu, so it is walked here and not freed, and the menu has to outlive
  // the loop.
  for (GList* node = webkit_context_menu_get_items(menu.get()); node != nullptr; node = node->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    shown.push_back(webkit_context_menu_item_is_separator(item) ? kSeparator
                                                                : webkit_context_menu_item_get_stock_action(item));
  }
  EXPECT_EQ(shown, GetParam().shown);
  EXPECT_EQ(show, !GetParam().shown.empty());
}

// In the last case, dropping kBack leaves three separators in a row between copy and paste; they
// shrink to one, and those at the two ends go. In the link case copy is alone, so no separator
// remains.
INSTANTIATE_TEST_SUITE_P(
    Menus, KeepEditingItems,
    ::testing::Values(MenuCase{"page background", {kBack, kForward, kReload, kSeparator, kInspect}, {}},
                      MenuCase{"text field",
                               {kCut, kCopy, kPaste, kSeparator, kSelectAll, kSeparator, kEmoji, kSeparator, kInspect},
                               {kCut, kCopy, kPaste, kSeparator, kSelectAll, kSeparator, kEmoji}},
                      MenuCase{"link", {kOpenLink, kDownloadLink, kSeparator, kCopy, kSeparator, kReload}, {kCopy}},
                      MenuCase{"separators around removed items",
                               {kSeparator, kCopy, kSeparator, kBack, kSeparator, kSeparator, kPaste, kSeparator},
                               {kCopy, kSeparator, kPaste}}),
    DescriptionName{});

}  // namespace
}  // namespace corvana::platform
