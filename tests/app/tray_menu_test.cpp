#include "app/tray_menu.h"

#include <gtest/gtest.h>

#include "support/case_names.h"

namespace corvana::app {
namespace {

TEST(TrayMenu, ShowHideAboveQuit) {
  const auto items = tray_menu_items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, "toggle_window");
  EXPECT_EQ(items[0].text, "Show/Hide");
  EXPECT_TRUE(items[0].enabled);
  EXPECT_EQ(items[1].id, "quit");
  EXPECT_EQ(items[1].text, "Quit Corvana");
  EXPECT_TRUE(items[1].enabled);
}

TEST(TrayMenu, ItemActions) {
  EXPECT_EQ(action_for_menu_item("toggle_window"), TrayAction::ToggleWindow);
  EXPECT_EQ(action_for_menu_item("quit"), TrayAction::Quit);
  EXPECT_EQ(action_for_menu_item("Quit"), TrayAction::None);
  EXPECT_EQ(action_for_menu_item(""), TrayAction::None);
}

struct EventCase {
  const char* description;
  shell::TrayEvent event;
  TrayAction action;
};
class TrayEvents : public testing::TestWithParam<EventCase> {};

TEST_P(TrayEvents, OnlyALeftClickToggles) { EXPECT_EQ(action_for_tray_event(GetParam().event), GetParam().action); }

using shell::MouseButton;
INSTANTIATE_TEST_SUITE_P(Cases, TrayEvents,
                         testing::Values(EventCase{"left click", {MouseButton::Left}, TrayAction::ToggleWindow},
                                         EventCase{"middle click", {MouseButton::Middle}, TrayAction::None}),
                         DescriptionName());

class FakeWindow final : public shell::Window {
 public:
  std::expected<bool, std::string> visibility = false;
  std::vector<std::string> calls;
  std::expected<bool, std::string> is_visible() override { return visibility; }
  std::expected<void, std::string> show() override {
    calls.emplace_back("show");
    visibility = true;
    return std::unexpected(std::string("ignored failure"));
  }
  std::expected<void, std::string> hide() override {
    calls.emplace_back("hide");
    visibility = false;
    return {};
  }
  std::expected<void, std::string> set_focus() override {
    calls.emplace_back("focus");
    return {};
  }
};

class FakeApplication final : public shell::Application {
 public:
  FakeWindow main;
  bool has_window = true;
  shell::Window* window(std::string_view label) override { return has_window && label == "main" ? &main : nullptr; }
  shell::Tray* tray(std::string_view) override { return nullptr; }
  void on_menu_event(std::function<void(std::string_view)>) override {}
  void request_exit(int) override {}
};

TEST(ToggleMainWindow, ShowsAndFocusesThenHides) {
  FakeApplication application;
  toggle_main_window(application);
  EXPECT_EQ(application.main.calls, (std::vector<std::string>{"show", "focus"}));
  toggle_main_window(application);
  EXPECT_EQ(application.main.calls, (std::vector<std::string>{"show", "focus", "hide"}));
}

TEST(ToggleMainWindow, UnreadableVisibilityShows) {
  FakeApplication application;
  application.main.visibility = std::unexpected(std::string("no answer"));
  toggle_main_window(application);
  EXPECT_EQ(application.main.calls, (std::vector<std::string>{"show", "focus"}));
}

TEST(ToggleMainWindow, NoWindowDoesNothing) {
  FakeApplication application;
  application.has_window = false;
  toggle_main_window(application);
  EXPECT_TRUE(application.main.calls.empty());
}

}  // namespace
}  // namespace corvana::app
