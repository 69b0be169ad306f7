#include "recorder/capture/capture_thread.h"

#include <gtest/gtest.h>

#include <fstream>
#include <algorithm>
#include <functional>
#include <thread>

#include "recorder/audio_backend.h"
#include "recorder/capture/computer_audio.h"
#include "recorder/capture/microphone.h"
#include "recorder/signal/level_report.h"
#include "support/case_names.h"
#include "support/fake_audio_backend.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "recorder/opus_file.h"
#include "recorder/wav_file.h"

namespace corvana::recorder {
namespace {

using testing::FakeAudioBackend;
using testing::FakeDevice;
using testing::file_bytes;
using testing::OwnedBuffer;
using testing::RecorderLogCapture;
using testing::StreamScript;
using testing::u32_at;
using testing::wav_samples;

constexpr InputConfig kStereo48k{48000, 2, SampleFormat::I16, "I16"};
constexpr InputConfig kMonoFloat44k{44100, 1, SampleFormat::F32, "F32"};

class CaptureTest : public ::testing::Test {
 protected:
  CaptureTest() {
    audio_.default_id = "usb";
    audio_.devices = std::vector<FakeDevice>{{"builtin", "Built-in Microphone", kStereo48k},
                                             {"usb", "USB Mic", kStereo48k},
                                             {"broken", std::unexpected(std::string("No such entity"))}};
    audio_.script.flag_to_clear = flag_;
  }

  CaptureRequest request(std::optional<std::string> device_name) {
    flag_->store(true);
    return CaptureRequest{.name = name_,
                          .device_name = std::move(device_name),
                          .recording_flag = flag_,
                          .completion = completion_,
                          .current_path = current_path_,
                          .events = events_};
  }

  void run(std::optional<std::string> device_name) { run_capture(audio_, request(std::move(device_name))); }

  // A stream that delivers one frame of `value` and then stops the recording.
  StreamScript last_stream(std::int16_t value) {
    StreamScript script;
    script.buffers = {std::vector<std::int16_t>{value, value, 0, 0, 0, 0}};
    script.flag_to_clear = flag_;
    return script;
  }

  // The device `gone` leaves the server, which makes `next` the default input.
  void unplug(const std::string& gone, const std::string& next) {
    std::erase_if(audio_.devices, [&](const FakeDevice& device) { return device.id == gone; });
    audio_.devices.push_back({"speakers.monitor", "Monitor of Speakers", kStereo48k, true});
    audio_.default_id = next;
  }

  // The recording holds `before` (when given), then only silence for at least `shortest` and at most
  // `took` (the whole capture's time, or less), then `after`.
  static void expect_gap(const std::vector<std::int16_t>& samples, std::optional<std::int16_t> before,
                         std::int16_t after, std::chrono::milliseconds shortest,
                         std::chrono::steady_clock::duration took) {
    const std::size_t lead = before ? 1 : 0;
    ASSERT_GE(samples.size(), lead + 2);
    if (before) {
      EXPECT_EQ(samples.front(), *before);
    }
    EXPECT_EQ(samples.back(), after);
    const std::size_t silent = samples.size() - lead - 1;
    EXPECT_TRUE(std::all_of(samples.begin() + static_cast<std::ptrdiff_t>(lead), samples.end() - 1,
                            [](std::int16_t s) { return s == 0; }));
    const auto per_ms = [](auto span) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(span).count() * 16;
    };
    EXPECT_GE(static_cast<long long>(silent), per_ms(shortest));
    EXPECT_LE(static_cast<long long>(silent), per_ms(took));
  }

  RecorderLogCapture log_;
  TempDir dir_;
  RecordingName name_{.folder = dir_.path(), .started = {2025, 3, 7, 9, 5, 2}};
  std::filesystem::path path_ = dir_.path() / "corvana_20250307_090502.wav";
  std::shared_ptr<CurrentPath> current_path_ = std::make_shared<CurrentPath>();
  std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<CaptureCompletion> completion_ = std::make_shared<CaptureCompletion>();
  FakeAudioBackend audio_;
  // Each event as it was emitted, with the data size the file's header held at that moment. The
  // levels, sent at every tick of a recording, are left out here: CaptureLevels checks them.
  struct Emitted {
    std::string name;
    nlohmann::ordered_json payload;
    std::uint32_t data_size_in_header;
  };
  std::vector<Emitted> emitted_;
  std::shared_ptr<RecorderEvents> events_ = [this] {
    auto events = std::make_shared<RecorderEvents>();
    events->connect([this](std::string_view name, nlohmann::ordered_json payload) {
      if (name == kAudioLevelsEvent) return;
      const auto bytes = file_bytes(payload.value("path", ""));
      emitted_.push_back({std::string(name), std::move(payload), bytes.size() >= 44 ? u32_at(bytes, 40) : 0u});
    });
    return events;
  }();
};

TEST_F(CaptureTest, RecordsTheDefaultDeviceIntoACompleteFile) {
  // Two 48 kHz stereo buffers of six frames: frames 0 and 3 of each are picked and averaged.
  audio_.script.buffers = {std::vector<std::int16_t>{10, 20, 1, 1, 1, 1, 30, 40, 1, 1, 1, 1},
                           std::vector<std::int16_t>{-10, -21, 1, 1, 1, 1, 7, 8, 1, 1, 1, 1}};
  run(std::nullopt);

  EXPECT_EQ(audio_.built_on(), "usb");
  const auto bytes = file_bytes(path_);
  EXPECT_EQ(wav_samples(bytes), (std::vector<std::int16_t>{15, 35, -15, 7}));
  EXPECT_EQ(u32_at(bytes, 40), 8u);
  EXPECT_EQ(u32_at(bytes, 4), 44u);
  EXPECT_FALSE(flag_->load());
  EXPECT_TRUE(completion_->wait_for(std::chrono::milliseconds(0)));
  EXPECT_TRUE(log_.contains("info Recording from device: USB Mic"));
  EXPECT_TRUE(log_.contains("info Recording finalized: " + path_.string()));
  // The compressed copy beside it is complete too, as long as the WAV to the sample.
  const auto copy = dir_.path() / ".corvana_20250307_090502.ogg";
  EXPECT_TRUE(log_.contains("info Compressed copy finalized: " + copy.string()));
  const auto decoded = testing::opus_decoded(copy);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->size(), 4u * 3);
  EXPECT_FALSE(log_.contains("error"));
}

// The microphone and the default output's monitor, each a 48 kHz stereo device: both are converted
// and summed. Should the monitor be missing, the microphone is recorded alone, a warning logged and
// the page warned.
TEST_F(CaptureTest, ComputerAudioIsMixedInOrLeftOutWithAWarning) {
  const std::vector<std::int16_t> microphone{10, 20, 1, 1, 1, 1, 30, 40, 1, 1, 1, 1};
  const std::vector<std::int16_t> speakers{100, 100, 0, 0, 0, 0, 32767, 32767, 0, 0, 0, 0};
  struct Case {
    const char* name;
    std::optional<std::string> monitor;
    std::vector<std::int16_t> expected;
  };
  audio_.devices.push_back({"speakers.monitor", "Monitor of Speakers", kStereo48k, true});
  for (const Case& c : {Case{"mixed", "speakers.monitor", {115, 32767}}, Case{"no output", std::nullopt, {15, 35}}}) {
    SCOPED_TRACE(c.name);
    const RecorderLogCapture log;
    emitted_.clear();
    std::filesystem::remove(path_);
    audio_.output_monitor_id = c.monitor;
    // The flag is cleared by the last stream to start, once both have delivered.
    audio_.script = StreamScript{};
    audio_.script.buffers = {microphone};
    if (!c.monitor) audio_.script.flag_to_clear = flag_;
    StreamScript& monitor = audio_.device_scripts["speakers.monitor"];
    monitor.buffers = {speakers};
    monitor.flag_to_clear = flag_;
    auto capture = request(std::nullopt);
    capture.include_system_audio = true;
    run_capture(audio_, capture);

    EXPECT_EQ(wav_samples(file_bytes(path_)), c.expected);
    EXPECT_EQ(log.contains("warning Computer audio is not recorded: No default output device found"), !c.monitor);
    std::vector<std::string> warnings;
    for (const auto& e : emitted_) {
      if (e.name == kSystemAudioWarningEvent) warnings.push_back(e.payload.dump());
    }
    EXPECT_EQ(warnings, c.monitor
                            ? std::vector<std::string>{}
                            : std::vector<std::string>{
                                  R"({"text":"Computer audio is not recorded: No default output device found"})"});
    EXPECT_EQ(log.contains("info Recording computer audio from: Monitor of Speakers"), c.monitor.has_value());
    EXPECT_FALSE(log.contains("error"));
  }
}

// The computer's stream ends (a restarted audio server): its monitor is opened again at the next look
// at the default output, and its audio is in the recording once more.
TEST_F(CaptureTest, ComputerAudioThatEndedIsOpenedAgain) {
  audio_.devices.push_back({"speakers.monitor", "Monitor of Speakers", kStereo48k, true});
  audio_.output_monitor_id = "speakers.monitor";
  StreamScript microphone;
  microphone.buffers = {std::vector<std::int16_t>{10, 10, 0, 0, 0, 0}};
  StreamScript ended;
  ended.errors = {"Connection terminated"};
  StreamScript again;
  again.buffers = {std::vector<std::int16_t>{100, 100, 0, 0, 0, 0}};
  again.flag_to_clear = flag_;
  audio_.scripts_in_turn = {microphone, ended, again};
  auto capture = request(std::nullopt);
  capture.include_system_audio = true;
  // Ends the recording should the monitor never be opened again.
  std::jthread bound([flag = flag_](std::stop_token stop) {
    for (int i = 0; i < 100 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    flag->store(false);
  });
  run_capture(audio_, capture);

  EXPECT_EQ(audio_.built_on(), "speakers.monitor");
  EXPECT_TRUE(log_.contains("warning Computer audio stream error: Connection terminated"));
  EXPECT_EQ(
      std::ranges::count_if(log_.records(),
                            [](const std::string& record) {
                              return record.starts_with("info Recording computer audio from: Monitor of Speakers");
                            }),
      2)
      << ::testing::PrintToString(log_.records());
  EXPECT_EQ(wav_samples(file_bytes(path_)), std::vector<std::int16_t>{110}) << "the reopened monitor is mixed in";
  EXPECT_TRUE(emitted_.empty());
}

// 48 kHz stereo frames of silence, the first one at `value` on both channels: at 16 kHz that is
// one 50 ms block that peaks at `value`.
std::vector<std::int16_t> block_peaking_at(std::int16_t value) {
  std::vector<std::int16_t> samples(2400 * 2, 0);
  samples[0] = samples[1] = value;
  return samples;
}

// Ten seconds of 16 kHz mono samples, all `value` but the last, which is `last`.
std::vector<std::int16_t> ten_seconds_of(std::int16_t value, std::int16_t last) {
  std::vector<std::int16_t> samples(160000, value);
  samples.back() = last;
  return samples;
}

struct LevelsCase {
  const char* description;
  InputConfig microphone_config;
  OwnedBuffer microphone;
  std::optional<OwnedBuffer> computer;  // recorded with the computer's audio
  std::string levels;
};

class CaptureLevels : public CaptureTest, public ::testing::WithParamInterface<LevelsCase> {};

// What the page's meters are sent a tick after both streams delivered: each source's loudest
// 50 ms block in dBFS, and whether the microphone has stayed below −70 dBFS for 10 s.
TEST_P(CaptureLevels, SendsEachSourcesLoudestBlockAndTheMicrophonesSilence) {
  const auto& c = GetParam();
  audio_.devices.at(1).config = c.microphone_config;
  audio_.devices.push_back({"speakers.monitor", "Monitor of Speakers", kStereo48k, true});
  audio_.output_monitor_id = "speakers.monitor";
  audio_.script = StreamScript{};
  audio_.script.buffers = {c.microphone};
  if (c.computer) audio_.device_scripts["speakers.monitor"].buffers = {*c.computer};
  std::vector<std::string> levels;
  events_->connect([&](std::string_view name, nlohmann::ordered_json payload) {
    if (name != kAudioLevelsEvent) return;
    levels.push_back(payload.dump());
    flag_->store(false);
  });
  auto capture = request(std::nullopt);
  capture.include_system_audio = c.computer.has_value();
  run_capture(audio_, capture);

  EXPECT_EQ(levels, std::vector<std::string>{c.levels});
}

constexpr InputConfig kMono16k{16000, 1, SampleFormat::I16, "I16"};

INSTANTIATE_TEST_SUITE_P(
    Sound, CaptureLevels,
    ::testing::Values(LevelsCase{"microphone alone", kStereo48k, block_peaking_at(16384), std::nullopt,
                                 R"({"microphone":-6.0,"computer":null,"microphone_silent":false})"},
                      LevelsCase{"with the computer's audio", kStereo48k, block_peaking_at(16384),
                                 block_peaking_at(1024),
                                 R"({"microphone":-6.0,"computer":-30.1,"microphone_silent":false})"},
                      LevelsCase{"ten seconds of zeros", kMono16k, ten_seconds_of(0, 0), std::nullopt,
                                 R"({"microphone":-100.0,"computer":null,"microphone_silent":true})"},
                      LevelsCase{"ten seconds just below minus seventy", kMono16k, ten_seconds_of(-10, 10),
                                 std::nullopt, R"({"microphone":-70.3,"computer":null,"microphone_silent":true})"},
                      LevelsCase{"one louder sample in ten seconds", kMono16k, ten_seconds_of(10, -11), std::nullopt,
                                 R"({"microphone":-69.5,"computer":null,"microphone_silent":false})"}),
    DescriptionName{});

// Two 512-frame buffers at 44.1 kHz are 1,024 frames: 371.5 samples at 16 kHz, and the grid of
// frames 0, 2, 5, ... (i × 2.75625) runs on into the second buffer, whose frame 2 (514) is not on it.
TEST_F(CaptureTest, FloatDeviceAtAnOddRateKeepsItsGridAcrossBuffers) {
  audio_.devices = std::vector<FakeDevice>{{"usb", "USB Mic", kMonoFloat44k}};
  std::vector<float> buffer(512, 0.5f);
  buffer[2] = -1.0f;
  audio_.script.buffers = {buffer, buffer};
  run("USB Mic");

  const auto samples = wav_samples(file_bytes(path_));
  ASSERT_EQ(samples.size(), 372u);
  EXPECT_EQ(samples[0], 16383);
  EXPECT_EQ(samples[1], -32767);
  EXPECT_EQ(samples[186], 16383) << "sample 186 is frame 512, the second buffer's first";
  EXPECT_EQ(std::count(samples.begin(), samples.end(), std::int16_t{-32767}), 1) << "the grid restarted with a buffer";
}

TEST_F(CaptureTest, BuffersAfterTheFlagIsClearedWriteNothing) {
  audio_.script.buffers = {std::vector<std::int16_t>{4, 4, 0, 0, 0, 0}};
  audio_.script.late_buffers = {std::vector<std::int16_t>{9, 9, 9, 9, 9, 9}};
  run(std::nullopt);
  EXPECT_EQ(wav_samples(file_bytes(path_)), std::vector<std::int16_t>{4});
}

// A lost device with no real input left (the server made an output's monitor the default): the
// recording ends there, its file is complete, and the page is told why. Only the first error counts;
// the stop that comes later finds nothing running.
TEST_F(CaptureTest, AStreamErrorWithNoInputLeftEndsTheRecordingAndTellsThePageOnceTheFileIsComplete) {
  audio_.script.flag_to_clear = nullptr;
  audio_.script.buffers = {std::vector<std::int16_t>{2, 2, 0, 0, 0, 0}};
  audio_.script.errors = {"Entity killed", "Connection terminated"};
  audio_.script.afterwards = [this] { unplug("usb", "speakers.monitor"); };
  run(std::nullopt);

  EXPECT_FALSE(flag_->load());
  EXPECT_TRUE(log_.contains("error Audio stream error: Entity killed"));
  EXPECT_TRUE(log_.contains("info Recording finalized: " + path_.string()));
  EXPECT_FALSE(log_.contains("error Recording thread error"));
  EXPECT_EQ(wav_samples(file_bytes(path_)), std::vector<std::int16_t>{2});
  ASSERT_EQ(emitted_.size(), 1u);
  EXPECT_EQ(emitted_[0].name, "recording_ended");
  EXPECT_EQ(emitted_[0].payload.dump(),
            nlohmann::ordered_json({{"path", path_.string()},
                                    {"error", "Audio stream error: Entity killed; no other microphone to record from"}})
                .dump());
  EXPECT_EQ(emitted_[0].data_size_in_header, 2u) << "the file was complete before the page was told";
}

// The microphone goes, another real input is the default: the recording goes on from it in the same
// file, the moments between filled with silence, and the page hears which device it is.
TEST_F(CaptureTest, ALostDeviceGivesWayToTheDefaultRealInput) {
  audio_.script.flag_to_clear = nullptr;
  audio_.script.buffers = {std::vector<std::int16_t>{2, 2, 0, 0, 0, 0}};
  audio_.script.errors = {"Entity killed"};
  audio_.script.afterwards = [this] { unplug("usb", "builtin"); };
  audio_.device_scripts["builtin"] = last_stream(7);
  const auto began = std::chrono::steady_clock::now();
  run(std::nullopt);
  const auto took = std::chrono::steady_clock::now() - began;

  EXPECT_EQ(audio_.built_on(), "builtin");
  const auto samples = wav_samples(file_bytes(path_));
  expect_gap(samples, 2, 7, std::chrono::milliseconds(0), took);
  ASSERT_EQ(emitted_.size(), 1u);
  EXPECT_EQ(emitted_[0].name, "recording_device_switched");
  EXPECT_EQ(emitted_[0].payload.dump(),
            nlohmann::ordered_json({{"path", path_.string()}, {"device", "Built-in Microphone"}}).dump());
  EXPECT_TRUE(log_.contains("info Recording goes on from device: Built-in Microphone"));
}

// The audio server goes away and comes back on the third attempt: the page is told both, and the
// recording goes on from the same device, the outage kept as silence.
TEST_F(CaptureTest, AnInterruptedRecordingResumesOnTheSameDeviceWithTheGapSilent) {
  StreamScript lost;
  lost.buffers = {std::vector<std::int16_t>{2, 2, 0, 0, 0, 0}};
  lost.errors = {"Connection terminated"};
  lost.afterwards = [this] { audio_.failing_listings = 2; };
  audio_.scripts_in_turn = {lost, last_stream(7)};
  audio_.script.flag_to_clear = nullptr;
  const auto began = std::chrono::steady_clock::now();
  run(std::nullopt);
  const auto took = std::chrono::steady_clock::now() - began;

  EXPECT_EQ(audio_.built_on(), "usb");
  // Two refused attempts, 250 and 500 ms apart, come before the one that succeeds.
  expect_gap(wav_samples(file_bytes(path_)), 2, 7, std::chrono::milliseconds(750), took);
  ASSERT_EQ(emitted_.size(), 2u);
  EXPECT_EQ(emitted_[0].name, "recording_interrupted");
  EXPECT_EQ(emitted_[0].payload.value("path", ""), path_.string());
  EXPECT_TRUE(emitted_[0].payload.value("message", "").starts_with("Recording interrupted: "))
      << emitted_[0].payload.dump();
  EXPECT_EQ(emitted_[1].name, "recording_resumed");
  EXPECT_EQ(emitted_[1].payload.dump(), nlohmann::ordered_json({{"path", path_.string()}}).dump());
  EXPECT_FALSE(flag_->load());
}

struct SilentStreamCase {
  const char* description;
  std::vector<OwnedBuffer> buffers;  // what the stream delivers before it falls silent
  std::chrono::milliseconds start_takes{0};
  std::chrono::milliseconds back_after{0};  // how long the stream opened again takes to deliver
};

// A stream that stays ready but delivers nothing, as a suspended source's: 2 s after its last buffer,
// or after it was ready when none came, the page hears of an interruption at once, the stream is
// opened again on the same device, and the recording goes on in the same file, the silent span kept
// as silence, up to the first buffer of the stream opened again, however late that comes. A slow
// start does not count as silence: the stream is not ready before it has started.
TEST_F(CaptureTest, AStreamSilentForTwoSecondsIsOpenedAgainWithTheGapSilent) {
  using std::chrono::milliseconds;
  const std::vector<OwnedBuffer> one_frame{std::vector<std::int16_t>{2, 2, 0, 0, 0, 0}};
  for (const SilentStreamCase& c :
       {SilentStreamCase{"silent after a buffer", one_frame}, SilentStreamCase{"silent from the start", {}},
        SilentStreamCase{"silent after a slow start", {}, milliseconds(4000)},
        SilentStreamCase{"back late", one_frame, milliseconds(0), milliseconds(1500)}}) {
    SCOPED_TRACE(c.description);
    const RecorderLogCapture log;
    emitted_.clear();
    std::filesystem::remove(path_);
    StreamScript silent;
    silent.buffers = c.buffers;
    silent.afterwards = [wait = c.start_takes] { std::this_thread::sleep_for(wait); };
    StreamScript back = last_stream(7);
    back.first_buffer_delay = c.back_after;
    audio_.scripts_in_turn = {silent, back};
    audio_.script.flag_to_clear = nullptr;
    // Ends the recording should the silence never be noticed.
    std::jthread bound([flag = flag_](std::stop_token stop) {
      for (int i = 0; i < 120 && !stop.stop_requested(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      flag->store(false);
    });
    run(std::nullopt);
    bound.request_stop();

    EXPECT_EQ(audio_.built_on(), "usb");
    expect_gap(wav_samples(file_bytes(path_)), c.buffers.empty() ? std::nullopt : std::optional<std::int16_t>(2), 7,
               milliseconds(2000) + c.back_after, milliseconds(3000) + c.back_after);
    ASSERT_EQ(emitted_.size(), 2u);
    EXPECT_EQ(emitted_[0].name, "recording_interrupted");
    EXPECT_EQ(emitted_[0].payload.value("message", ""),
              "Recording interrupted: the audio input went away (No audio for 2 s); recording goes on when it returns");
    EXPECT_EQ(emitted_[1].name, "recording_resumed");
    EXPECT_TRUE(log.contains("error Audio stream error: No audio for 2 s"));
  }
}

// An input that stays silent however often it is opened again is one outage, not a string of
// failures: the recording ends at the outage limit, its file complete, the silence kept up to the
// last attempt, and the page told once of the interruption and then of the end.
TEST_F(CaptureTest, AnInputThatStaysSilentEndsTheRecordingAtTheOutageLimit) {
  std::atomic<int> streams{0};
  StreamScript first;
  first.buffers = {std::vector<std::int16_t>{2, 2, 0, 0, 0, 0}};
  first.afterwards = [&streams] { ++streams; };
  audio_.scripts_in_turn = {first};
  audio_.script = StreamScript{};
  audio_.script.afterwards = [&streams] { ++streams; };
  std::jthread bound([flag = flag_](std::stop_token stop) {
    for (int i = 0; i < 450 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    flag->store(false);
  });
  const auto began = std::chrono::steady_clock::now();
  run(std::nullopt);
  const auto took = std::chrono::steady_clock::now() - began;
  bound.request_stop();

  EXPECT_GE(took, Microphone::kOutageLimit);
  EXPECT_LT(took, Microphone::kOutageLimit + std::chrono::seconds(5));
  EXPECT_GT(streams.load(), static_cast<int>(Microphone::kRepeatLimit)) << "silent returns are not failures";
  ASSERT_EQ(emitted_.size(), 2u);
  EXPECT_EQ(emitted_[0].name, "recording_interrupted");
  EXPECT_EQ(emitted_[1].name, "recording_ended");
  EXPECT_EQ(emitted_[1].payload.value("error", ""),
            "Audio stream error: No audio for 2 s; the audio input did not return within 30 s");
  const auto samples = wav_samples(file_bytes(path_));
  ASSERT_FALSE(samples.empty());
  EXPECT_EQ(samples.front(), 2);
  EXPECT_TRUE(std::all_of(samples.begin() + 1, samples.end(), [](std::int16_t s) { return s == 0; }));
  EXPECT_GE(samples.size(), 16000u * 26);
  EXPECT_TRUE(log_.contains("info Recording finalized: " + path_.string()));
}

// A module that ends every new stream at once: each return fails within a tick. The page hears of
// the interruption, the attempts grow apart, and the recording ends visibly instead of writing
// silence for ever.
TEST_F(CaptureTest, AnInputThatFailsAfterEveryReturnEndsTheRecordingVisibly) {
  std::atomic<int> streams{0};
  audio_.script.flag_to_clear = nullptr;
  audio_.script.buffers = {std::vector<std::int16_t>{2, 2, 0, 0, 0, 0}};
  audio_.script.errors = {"Entity killed"};
  audio_.script.afterwards = [&streams] { ++streams; };
  std::jthread stop([flag = flag_] {
    std::this_thread::sleep_for(std::chrono::seconds(20));
    flag->store(false);
  });
  const auto began = std::chrono::steady_clock::now();
  run(std::nullopt);
  const auto took = std::chrono::steady_clock::now() - began;

  EXPECT_FALSE(flag_->load()) << "the recording ended on its own";
  EXPECT_EQ(streams.load(), 5) << "one stream per attempt, the fifth failure ending it";
  // The pauses of 250, 500 and 1000 ms come between the returns.
  EXPECT_GE(took, std::chrono::milliseconds(1750));
  EXPECT_LT(took, std::chrono::seconds(10));
  ASSERT_GE(emitted_.size(), 2u);
  EXPECT_EQ(emitted_.front().name, "recording_interrupted");
  EXPECT_EQ(emitted_.back().name, "recording_ended");
  EXPECT_EQ(emitted_.back().payload.value("error", ""),
            "Audio stream error: Entity killed; the audio input failed 5 times within 60 s");
  EXPECT_TRUE(log_.contains("info Recording finalized: " + path_.string()));
}

// A stop while the server is gone ends the wait at once: the file is complete with what was
// recorded, and nothing says the recording ended on its own.
TEST_F(CaptureTest, AStopDuringAnInterruptionCompletesTheFile) {
  audio_.script.flag_to_clear = nullptr;
  audio_.script.buffers = {std::vector<std::int16_t>{2, 2, 0, 0, 0, 0}};
  audio_.script.errors = {"Connection terminated"};
  audio_.script.afterwards = [this] { audio_.failing_listings = 1'000'000; };
  std::jthread stop([flag = flag_] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    flag->store(false);
  });
  const auto began = std::chrono::steady_clock::now();
  run(std::nullopt);

  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10)) << "far less than the outage limit";
  EXPECT_EQ(wav_samples(file_bytes(path_)), std::vector<std::int16_t>{2});
  ASSERT_EQ(emitted_.size(), 1u);
  EXPECT_EQ(emitted_[0].name, "recording_interrupted");
  EXPECT_TRUE(log_.contains("info Recording finalized: " + path_.string()));
}

TEST_F(CaptureTest, AStreamErrorAfterTheStopIsLoggedAndSendsNothing) {
  audio_.script.buffers = {std::vector<std::int16_t>{2, 2, 0, 0, 0, 0}};
  audio_.script.late_errors = {"Entity killed"};
  run(std::nullopt);
  EXPECT_TRUE(log_.contains("error Audio stream error: Entity killed"));
  EXPECT_TRUE(emitted_.empty());
  EXPECT_EQ(wav_samples(file_bytes(path_)), std::vector<std::int16_t>{2});
}

TEST_F(CaptureTest, ARecordingEndedByTheStopSendsNothing) {
  audio_.script.buffers = {std::vector<std::int16_t>{2, 2, 0, 0, 0, 0}};
  run(std::nullopt);
  EXPECT_TRUE(emitted_.empty());
}

// Another process may create the announced name between the choice and the capture thread's
// turn: its file stays as it is, and the recording goes under the next number, which the commands
// then answer.
TEST_F(CaptureTest, ANameTakenMeanwhileIsLeftAloneAndTheNextNumberRecorded) {
  std::ofstream(path_) << "other process";
  current_path_->value = path_;
  audio_.script.buffers = {std::vector<std::int16_t>{5, 5, 0, 0, 0, 0}};
  run(std::nullopt);

  const auto next = dir_.path() / "corvana_20250307_090502_2.wav";
  EXPECT_EQ(wav_samples(file_bytes(next)), std::vector<std::int16_t>{5});
  EXPECT_EQ(current_path_->value, next);
  EXPECT_TRUE(log_.contains("info Recording finalized: " + next.string()));
  const auto earlier = file_bytes(path_);
  EXPECT_EQ(std::string(earlier.begin(), earlier.end()), "other process");
}

TEST_F(CaptureTest, TheNextNumberDoesNotReplaceTheNameOfALaterRecording) {
  std::ofstream(path_) << "other process";
  const auto later = dir_.path() / "corvana_20250307_090510.wav";
  current_path_->value = later;
  run(std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "corvana_20250307_090502_2.wav"));
  EXPECT_EQ(current_path_->value, later);
}

struct SelectionCase {
  const char* description;
  std::string device_name;
  std::string built_on;
};

class DeviceSelection : public CaptureTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(DeviceSelection, LabelsFromTheDeviceListSelectTheirDevice) {
  audio_.devices.push_back({"usb-2", "USB Mic", kStereo48k});
  audio_.devices.push_back({"studio", "Studio (Default) Mic", kStereo48k});
  audio_.devices.push_back({"latin1", "Caf\xE9 Mic", kStereo48k});
  run(GetParam().device_name);
  EXPECT_EQ(audio_.built_on(), GetParam().built_on);
  EXPECT_TRUE(log_.contains("info Recording finalized: "));
}

INSTANTIATE_TEST_SUITE_P(
    Names, DeviceSelection,
    ::testing::Values(SelectionCase{"plain name", "USB Mic", "usb"},
                      SelectionCase{"default label", "\u2B24 USB Mic (Default)", "usb"},
                      SelectionCase{"doubled marks", "\u2B24 \u2B24 USB Mic (Default) (Default)", "usb"},
                      SelectionCase{"other device", "Built-in Microphone", "builtin"},
                      SelectionCase{"inner mark kept", "Studio (Default) Mic", "studio"},
                      SelectionCase{"name not UTF-8", "Caf\uFFFD Mic", "latin1"},
                      SelectionCase{"default label of a name not UTF-8", "\u2B24 Caf\uFFFD Mic (Default)", "latin1"}),
    DescriptionName{});

struct FailureCase {
  const char* description;
  std::function<void(FakeAudioBackend&, RecordingName&)> arrange;
  std::optional<std::string> device_name;
  std::string error;
  bool leaves_file;
};

class CaptureFailure : public CaptureTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CaptureFailure, LogsClearsTheFlagAndLeavesTheDocumentedFile) {
  const auto& c = GetParam();
  c.arrange(audio_, name_);
  path_ = name_.path();
  run(c.device_name);

  EXPECT_TRUE(log_.contains("error Recording thread error: " + c.error)) << ::testing::PrintToString(log_.records());
  EXPECT_FALSE(flag_->load());
  EXPECT_TRUE(completion_->wait_for(std::chrono::milliseconds(0)));
  ASSERT_EQ(std::filesystem::exists(path_), c.leaves_file);
  if (c.leaves_file) {
    const auto bytes = file_bytes(path_);
    EXPECT_EQ(bytes.size(), 44u);
    EXPECT_EQ(u32_at(bytes, 4), 36u) << "a complete WAV with no samples";
  }
}

const InputConfig kUnsigned8{48000, 1, SampleFormat::Other, "U8"};

INSTANTIATE_TEST_SUITE_P(
    Steps, CaptureFailure,
    ::testing::Values(FailureCase{"NoDefault", [](auto& a, auto&) { a.default_id.reset(); }, std::nullopt,
                                  "No default input device found", false},
                      FailureCase{"ListingFails", [](auto& a, auto&) { a.listing_error = "Connection refused"; },
                                  "USB Mic", "Failed to enumerate input devices: Connection refused", false},
                      FailureCase{"UnknownName", [](auto&, auto&) {}, "\u2B24 Nope (Default)",
                                  "Input device 'Nope' not found", false},
                      FailureCase{"EmptyName", [](auto&, auto&) {}, "", "Input device '' not found", false},
                      FailureCase{"NoConfig",
                                  [](auto& a, auto&) {
                                    a.devices.at(1).config = std::unexpected(std::string("No such entity"));
                                  },
                                  std::nullopt, "Failed to get input config: No such entity", false},
                      FailureCase{"FileNotCreatable", [](auto&, auto& name) { name.folder /= "missing"; }, std::nullopt,
                                  "Failed to create WAV file: No such file or directory", false},
                      FailureCase{"UnsupportedFormat", [](auto& a, auto&) { a.devices.at(1).config = kUnsigned8; },
                                  std::nullopt, "Unsupported sample format: U8", true},
                      FailureCase{"BuildFails", [](auto& a, auto&) { a.build_error = "No such entity"; }, std::nullopt,
                                  "Failed to build input stream: No such entity", true},
                      FailureCase{"StartFails", [](auto& a, auto&) { a.start_error = "Access denied"; }, std::nullopt,
                                  "Failed to start stream: Access denied", true}),
    DescriptionName{});

}  // namespace
}  // namespace corvana::recorder
