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

struct MenuCase {
  const char* description;
  TrayMenuState state;
  std::vector<std::string> labels;
  std::string tooltip;
};
class TrayMenuStates : public testing::TestWithParam<MenuCase> {};

TEST_P(TrayMenuStates, RecordingItemAboveTheLastingOnes) {
  const auto items = tray_menu_items(GetParam().state);
  std::vector<std::string> labels;
  for (const auto& item : items) {
    labels.push_back(item.text);
    EXPECT_TRUE(item.enabled) << item.id;
  }
  EXPECT_EQ(labels, GetParam().labels);
  EXPECT_EQ(items.front().id, "toggle_recording") << "one item that changes its text, so hosts update it in place";
  EXPECT_EQ(tray_tooltip(GetParam().state), GetParam().tooltip);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrayMenuStates,
                         testing::Values(MenuCase{"idle without notes",
                                                  {false, 0, false},
                                                  {"Start Recording", "Show/Hide", "Quit Corvana"},
                                                  "Corvana \u2013 Meeting Summarizer"},
                                         MenuCase{"idle with notes",
                                                  {false, 0, true},
                                                  {"Start Recording", "Open Last Notes", "Show/Hide", "Quit Corvana"},
                                                  "Corvana \u2013 Meeting Summarizer"},
                                         MenuCase{"recording 75 s",
                                                  {true, 75, true},
                                                  {"Stop Recording \u2013 01:15", "Copy Consent Message",
                                                   "Open Last Notes", "Show/Hide", "Quit Corvana"},
                                                  "Recording \u2013 01:15"},
                                         MenuCase{"recording 100 minutes",
                                                  {true, 6000, false},
                                                  {"Stop Recording \u2013 100:00", "Copy Consent Message", "Show/Hide",
                                                   "Quit Corvana"},
                                                  "Recording \u2013 100:00"}),
                         DescriptionName());

TEST(TrayMenu, ElapsedTime) {
  EXPECT_EQ(format_elapsed(0), "00:00");
  EXPECT_EQ(format_elapsed(59), "00:59");
  EXPECT_EQ(format_elapsed(3600), "60:00");
  EXPECT_EQ(format_elapsed(-3), "00:00") << "a clock that went back shows no negative time";
}

TEST(TrayMenu, ItemActions) {
  EXPECT_EQ(action_for_menu_item("toggle_window"), TrayAction::ToggleWindow);
  EXPECT_EQ(action_for_menu_item("quit"), TrayAction::Quit);
  EXPECT_EQ(action_for_menu_item("toggle_recording"), TrayAction::ToggleRecording);
  EXPECT_EQ(action_for_menu_item("open_last_notes"), TrayAction::OpenLastNotes);
  EXPECT_EQ(action_for_menu_item("copy_consent_message"), TrayAction::CopyConsentMessage);
  EXPECT_EQ(action_for_menu_item("Quit"), TrayAction::None);
  EXPECT_EQ(action_for_menu_item(""), TrayAction::None);
}

struct EventCase {
  const char* description;
  shell::TrayEvent event;
  TrayAction action;
};
class TrayEvents : public testing::TestWithParam<EventCase> {};

TEST_P(TrayEvents, LeftClickTogglesTheWindowMiddleClickTheRecording) {
  EXPECT_EQ(action_for_tray_event(GetParam().event), GetParam().action);
}

using shell::MouseButton;
INSTANTIATE_TEST_SUITE_P(
    Cases, TrayEvents,
    testing::Values(EventCase{"left click", {MouseButton::Left, std::nullopt}, TrayAction::ToggleWindow},
                    EventCase{
                        "left click at a point", {MouseButton::Left, std::pair{640, 10}}, TrayAction::ToggleWindow},
                    EventCase{"middle click", {MouseButton::Middle, std::nullopt}, TrayAction::ToggleRecording}),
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
  bool is_focused() override { return false; }
  void move_near(int, int) override {}
  void ask(std::string_view, std::string_view, std::string_view, std::function<void(bool)>) override {}
};

class SilentNotifier final : public shell::Notifier {
 public:
  void show(const shell::Notification&, std::function<void(std::string_view)>) override {}
};

class FakeApplication final : public shell::Application {
 public:
  FakeWindow main;
  bool has_window = true;
  shell::Window* window(std::string_view label) override { return has_window && label == "main" ? &main : nullptr; }
  shell::Tray* tray(std::string_view) override { return nullptr; }
  void on_menu_event(std::function<void(std::string_view)>) override {}
  void request_exit(int) override {}
  shell::Notifier& notifier() override { return notifier_; }
  void post_after(unsigned, std::function<void()>) override {}

 private:
  SilentNotifier notifier_;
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
