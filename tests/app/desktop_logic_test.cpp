#include <gtest/gtest.h>

#include "app/desktop_alerts.h"
#include "app/desktop_requests.h"
#include "app/launch_arguments.h"
#include "shell/window_placement.h"
#include "support/case_names.h"

namespace corvana::app {
namespace {

struct LaunchCase {
  const char* description;
  std::vector<std::string> arguments;
  LaunchAction action;
};
class LaunchActions : public testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchActions, FlagsOfTheCommandLine) { EXPECT_EQ(launch_action(GetParam().arguments), GetParam().action); }

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchActions,
    testing::Values(LaunchCase{"plain launch", {"corvana"}, LaunchAction::None},
                    LaunchCase{"toggle", {"corvana", "--toggle-recording"}, LaunchAction::ToggleRecording},
                    LaunchCase{"start", {"corvana", "--start-recording"}, LaunchAction::StartRecording},
                    LaunchCase{"stop", {"corvana", "--stop-recording"}, LaunchAction::StopRecording},
                    LaunchCase{"show", {"corvana", "--show"}, LaunchAction::Show},
                    LaunchCase{
                        "the last flag wins", {"corvana", "--show", "--stop-recording"}, LaunchAction::StopRecording},
                    LaunchCase{"other flags are not ours", {"corvana", "--automation"}, LaunchAction::None},
                    LaunchCase{"the program's own name is no flag", {"--show"}, LaunchAction::None}),
    DescriptionName());

TEST(DesktopRequests, TakenOnceNewestWins) {
  DesktopRequests requests;
  const auto now = DesktopRequests::Clock::now();
  EXPECT_EQ(requests.take(now), std::nullopt);
  requests.put(DesktopRequest::StartRecording, now);
  requests.put(DesktopRequest::StopRecording, now);
  EXPECT_EQ(requests.take(now), DesktopRequest::StopRecording);
  EXPECT_EQ(requests.take(now), std::nullopt) << "a request is handed out once";
}

TEST(DesktopRequests, OneNobodyTookInTimeIsDropped) {
  DesktopRequests requests;
  const auto made = DesktopRequests::Clock::now();
  requests.put(DesktopRequest::StartRecording, made);
  EXPECT_EQ(requests.take(made + DesktopRequests::kLifetime + std::chrono::seconds(1)), std::nullopt);
  requests.put(DesktopRequest::StartRecording, made);
  EXPECT_EQ(requests.take(made + DesktopRequests::kLifetime), DesktopRequest::StartRecording);
}

TEST(DesktopRequests, NamesThePageReads) {
  EXPECT_EQ(request_name(DesktopRequest::StartRecording), "start_recording");
  EXPECT_EQ(request_name(DesktopRequest::StopRecording), "stop_recording");
  EXPECT_EQ(request_name(DesktopRequest::ToggleRecording), "toggle_recording");
  EXPECT_EQ(request_name(DesktopRequest::OpenLastNotes), "open_last_notes");
  EXPECT_EQ(request_name(DesktopRequest::RetrySummary), "retry_summary");
}

struct AlertCase {
  const char* description;
  const char* event;
  nlohmann::ordered_json payload;
  std::optional<std::string> kind;
  std::string body;
};
class RecorderAlerts : public testing::TestWithParam<AlertCase> {};

TEST_P(RecorderAlerts, OneKindPerEvent) {
  const auto alert = alert_for_recorder_event(GetParam().event, GetParam().payload);
  ASSERT_EQ(alert.has_value(), GetParam().kind.has_value());
  if (!alert) return;
  EXPECT_EQ(alert->kind, *GetParam().kind);
  EXPECT_EQ(alert->body, GetParam().body);
  EXPECT_FALSE(alert->summary.empty());
  EXPECT_TRUE(alert->action.empty()) << "the recorder's notices have no button";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecorderAlerts,
    testing::Values(AlertCase{"ended",
                              "recording_ended",
                              {{"path", "/r.wav"}, {"error", "Failed to write WAV file: disk full"}},
                              "recording_ended",
                              "Failed to write WAV file: disk full"},
                    AlertCase{"interrupted",
                              "recording_interrupted",
                              {{"path", "/r.wav"}, {"message", "Recording interrupted: the audio server went away"}},
                              "recording_input",
                              "Recording interrupted: the audio server went away"},
                    AlertCase{"resumed replaces the interruption",
                              "recording_resumed",
                              {{"path", "/r.wav"}},
                              "recording_input",
                              "The input is back; the time it was away is kept as silence."},
                    AlertCase{"device switched",
                              "recording_device_switched",
                              {{"path", "/r.wav"}, {"device", "USB Mic"}},
                              "recording_device",
                              "The recording goes on from USB Mic."},
                    AlertCase{"computer audio lost",
                              "system_audio_warning",
                              {{"text", "Computer audio is not recorded: gone"}},
                              "computer_audio",
                              "Computer audio is not recorded: gone"},
                    AlertCase{"computer audio back", "system_audio_warning", {{"text", nullptr}}, std::nullopt, ""},
                    AlertCase{"levels", "audio_levels", {{"microphone", -20}}, std::nullopt, ""},
                    AlertCase{"a payload of another shape", "recording_ended", nlohmann::ordered_json::array(),
                              "recording_ended", ""}),
    DescriptionName());

TEST(PageAlerts, SummariesCarryTheirButton) {
  const auto ready = notes_ready_alert("Weekly sync");
  EXPECT_EQ(ready.kind, "notes_ready");
  EXPECT_EQ(ready.body, "Weekly sync");
  EXPECT_EQ(ready.action, kOpenAction);
  EXPECT_EQ(ready.action_label, "Open");
  const auto failed = summary_failed_alert("The service is busy");
  EXPECT_EQ(failed.kind, "summary_failed");
  EXPECT_EQ(failed.body, "The service is busy");
  EXPECT_EQ(failed.action, kRetryAction);
  EXPECT_EQ(failed.action_label, "Retry");
}

struct PlacementCase {
  const char* description;
  shell::Point icon;
  shell::Point placed;
};
class WindowPlacement : public testing::TestWithParam<PlacementCase> {};

// A 1280 by 800 screen whose top 28 pixels are a panel (the work area starts below it).
TEST_P(WindowPlacement, NextToTheIconInsideTheScreen) {
  const auto placed = shell::window_position_near(GetParam().icon, {400, 520}, {0, 28, 1280, 772});
  EXPECT_EQ(placed.x, GetParam().placed.x);
  EXPECT_EQ(placed.y, GetParam().placed.y);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowPlacement,
                         testing::Values(PlacementCase{"top panel, middle", {640, 14}, {440, 28}},
                                         PlacementCase{"top panel, right corner", {1270, 14}, {880, 28}},
                                         PlacementCase{"top panel, left corner", {5, 14}, {0, 28}},
                                         PlacementCase{"bottom panel, right", {1250, 790}, {880, 252}},
                                         PlacementCase{"left panel", {10, 400}, {28, 140}},
                                         PlacementCase{"right panel", {1275, 300}, {862, 40}}),
                         DescriptionName());

TEST(WindowPlacement, LargerThanTheScreenKeepsItsCornerOnIt) {
  const auto placed = shell::window_position_near({100, 10}, {2000, 1000}, {0, 0, 1280, 800});
  EXPECT_EQ(placed.x, 0);
  EXPECT_EQ(placed.y, 0);
}

}  // namespace
}  // namespace corvana::app
