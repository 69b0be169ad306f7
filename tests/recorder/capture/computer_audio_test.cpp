/*
 * Plays short recordings step by step against a fake audio backend and checks when the page is
 * warned that computer audio is missing. Each step sets the default output's monitor and the
 * stream's fate, then calls open or follow_default_output on the same ComputerAudio, so what one
 * step leaves behind shapes the next. The events it sends are gathered in a list and compared per
 * step, and the log is checked once at the end.
 */
#include "recorder/capture/computer_audio.h"

#include <gtest/gtest.h>

#include "support/case_names.h"
#include "support/fake_audio_backend.h"
#include "support/log_capture.h"

namespace corvana::recorder {
namespace {

using testing::FakeAudioBackend;
using testing::RecorderLogCapture;

constexpr InputConfig kStereo48k{48000, 2, SampleFormat::I16, "I16"};

// One moment of a recording: the default output's monitor then, whether its stream ends as soon as
// it opens, what the capture thread does, and what follows: whether the computer's audio feeds the
// mix, and the warnings the page is sent ("" stands for the all-clear, {"text": null}).
struct Step {
  std::optional<std::string> monitor;
  bool stream_ends;
  bool follow;  // false: the start's open
  bool recording;
  std::vector<std::string> warnings;
};

struct WarningCase {
  const char* description;
  std::vector<Step> steps;
};

class ComputerAudioWarnings : public ::testing::TestWithParam<WarningCase> {};

// These name the two adjacent bools of a Step, stream_ends first and follow second; swapped values
// would still compile.
constexpr bool kOpen = false;
constexpr bool kFollow = true;
constexpr bool kEnds = true;
constexpr bool kRuns = false;
const std::string kNoOutput = "Computer audio is not recorded: No default output device found";
const std::string kNoConfig = "Computer audio is not recorded: Failed to get input config: No such entity";
const std::string kBack;

TEST_P(ComputerAudioWarnings, WarnsOnceWhenTheMonitorIsLostAndClearsWhenItIsBack) {
  const RecorderLogCapture log;
  FakeAudioBackend audio;
  // The only device the backend knows. A step naming hdmi.monitor therefore has a default output
  // whose config cannot be read, which gives kNoConfig rather than kNoOutput.
  audio.devices = {{"speakers.monitor", "Monitor of Speakers", kStereo48k, true}};
  // Declared before the events and the ComputerAudio, so it outlives both; the handler below holds
  // a reference to it.
  std::vector<std::string> warnings;
  auto events = std::make_shared<RecorderEvents>();
  events->connect([&](std::string_view name, nlohmann::ordered_json payload) {
    ASSERT_EQ(name, kSystemAudioWarningEvent);
    warnings.push_back(payload.at("text").is_null() ? kBack : payload.at("text").get<std::string>());
  });
  auto slot = std::make_shared<WriterSlot>();
  slot->mixer = std::make_unique<StreamMixer>();
  ComputerAudio computer(audio,
                         CaptureContext{.recording_flag = std::make_shared<std::atomic<bool>>(true),
                                        .writer_slot = slot,
                                        .conversion = {},
                                        .stream_end = std::make_shared<StreamEnd>()},
                         16000, events);

  int index = 0;
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(index++));
    audio.output_monitor_id = step.monitor;
    // Set before the call below, since the stream ends as soon as it opens; the empty list undoes
    // an ending scripted by the step before.
    audio.script.errors =
        step.stream_ends ? std::vector<std::string>{"Connection terminated"} : std::vector<std::string>{};
    // Cleared for each step, so an empty expectation means that this step sent nothing, not even a
    // repeat.
    warnings.clear();
    if (step.follow) {
      computer.follow_default_output();
    } else {
      computer.open();
    }
    EXPECT_EQ(computer.recording(), step.recording);
    EXPECT_EQ(warnings, step.warnings);
  }
  // Counted over all steps: in the first case two steps in a row find no output, yet the text may
  // be logged once. Cases that never meet a text log it zero times, hence the upper bound.
  for (const std::string& text : std::vector{kNoOutput, kNoConfig}) {
    EXPECT_LE(log.count("warning " + text), 1) << "logged once, as the page is told once";
  }
}

// The all-clear is expected only after a warning: hdmi.monitor warns once, stays silent on the
// retry, and speakers.monitor then brings kBack. A stream that ended and reopens with no warning
// in between sends nothing.
INSTANTIATE_TEST_SUITE_P(
    Recordings, ComputerAudioWarnings,
    ::testing::Values(
        WarningCase{"no output at the start then one",
                    {{std::nullopt, kRuns, kOpen, false, {kNoOutput}},
                     {std::nullopt, kRuns, kFollow, false, {}},
                     {"speakers.monitor", kRuns, kFollow, true, {kBack}},
                     {"speakers.monitor", kRuns, kFollow, true, {}}}},
        WarningCase{"a new output whose monitor cannot be opened, tried again, then the old one again",
                    {{"speakers.monitor", kRuns, kOpen, true, {}},
                     {"hdmi.monitor", kRuns, kFollow, false, {kNoConfig}},
                     {"hdmi.monitor", kRuns, kFollow, false, {}},
                     {"speakers.monitor", kRuns, kFollow, true, {kBack}}}},
        WarningCase{"a stream that ended is opened again on the same output without a word",
                    {{"speakers.monitor", kEnds, kOpen, false, {}}, {"speakers.monitor", kRuns, kFollow, true, {}}}},
        WarningCase{"a stream that ended with no output left warns until one is back",
                    {{"speakers.monitor", kEnds, kOpen, false, {}},
                     {std::nullopt, kRuns, kFollow, false, {kNoOutput}},
                     {std::nullopt, kRuns, kFollow, false, {}},
                     {"speakers.monitor", kRuns, kFollow, true, {kBack}}}},
        WarningCase{"a running stream outlives a moment without a default output",
                    {{"speakers.monitor", kRuns, kOpen, true, {}}, {std::nullopt, kRuns, kFollow, true, {}}}}),
    DescriptionName{});

}  // namespace
}  // namespace corvana::recorder
