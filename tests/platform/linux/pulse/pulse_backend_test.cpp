// Runs against a private PulseAudio server started by tests/env/testenv.sh: a default source
// "testmic" ("Test Microphone", 48 kHz stereo s16, fed through the null sink $TESTENV_MIC_SINK),
// a pipe source and the monitors of two null sinks.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "recorder/input_devices.h"
#include "support/case_names.h"
#include "platform/linux/pulse/pulse_audio_backend.h"
#include "platform/linux/pulse/pulse_sources.h"

namespace corvana::pulse {
namespace {

// An upper bound only: the waits return as soon as their condition holds, so a passing test does
// not spend it.
constexpr auto kGenerous = std::chrono::seconds(10);

// Runs the command through the shell and returns its standard output without trailing newlines, so
// "23\n" becomes "23". The exit status is ignored; callers recognise a failure by empty output.
std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
  pclose(pipe);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

// Loads a module for the test's duration; its sources vanish with it.
class LoadedModule {
 public:
  // pactl prints the new module's index on success, and that index is what unload needs later. If
  // loading fails, nothing reaches standard output and loaded() is false.
  explicit LoadedModule(const std::string& arguments) : index_(run("pactl load-module " + arguments)) {}
  // A copy would hold the same index and unload the module a second time.
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;
  ~LoadedModule() { unload(); }
  void unload() {
    if (!index_.empty()) run("pactl unload-module " + index_);
    // Forgetting the index makes the destructor do nothing after an explicit unload.
    index_.clear();
  }
  bool loaded() const { return !index_.empty(); }

 private:
  std::string index_;
};

// Counts what a stream's callbacks receive, and lets the test wait for it.
class StreamProbe {
 public:
  // The callback captures this, so the probe must outlive the stream; the tests declare it before
  // the stream, which is therefore destroyed first. The mutex lets buffers arrive on a thread
  // other than the waiting one.
  recorder::DataCallback data() {
    return [this](const recorder::SampleBuffer& buffer) {
      std::lock_guard lock(mutex_);
      // Counts single samples, not frames: a stereo buffer of 480 frames adds 960.
      samples_ += std::visit([](const auto& span) { return span.size(); }, buffer);
      is_float_ = std::holds_alternative<std::span<const float>>(buffer);
      changed_.notify_all();
    };
  }
  recorder::ErrorCallback error() {
    return [this](const std::string& text) {
      std::lock_guard lock(mutex_);
      errors_.push_back(text);
      changed_.notify_all();
    };
  }
  bool wait_for_samples(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The condition is checked before sleeping, so samples that came in earlier count too. False
    // means the time ran out.
    return changed_.wait_for(lock, kGenerous, [&] { return samples_ >= count; });
  }
  bool wait_for_error() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kGenerous, [&] { return !errors_.empty(); });
  }
  std::vector<std::string> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }
  bool is_float() {
    std::lock_guard lock(mutex_);
    return is_float_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t samples_ = 0;
  bool is_float_ = false;
  std::vector<std::string> errors_;
};

class PulseBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so these tests need the environment
    // while the format tests further down do not.
    if (std::getenv("TESTENV_MIC") == nullptr) GTEST_SKIP() << "needs tests/env/testenv.sh run -- …";
  }

  // Gives the first device with this description. A failed listing and a missing device both end
  // as nullopt, and a device whose name can't be read simply doesn't match.
  std::optional<recorder::AudioDevice> device_named(const std::string& name) {
    auto devices = audio_.input_devices();
    if (!devices) return std::nullopt;
    for (const auto& device : *devices) {
      if (audio_.device_name(device) == name) return device;
    }
    return std::nullopt;
  }

  PulseAudioBackend audio_;
};

TEST_F(PulseBackendTest, DevicesAreNamedByDescriptionAndIncludeMonitors) {
  auto devices = audio_.input_devices();
  ASSERT_TRUE(devices.has_value()) << devices.error();
  std::vector<std::string> names;
  // An unreadable name becomes "?" so that the remaining devices are still compared.
  for (const auto& device : *devices) names.push_back(audio_.device_name(device).value_or("?"));
  for (const char* expected : {"Test Microphone", "Test Pipe Microphone", "Monitor of Test Speakers"}) {
    EXPECT_NE(std::ranges::find(names, expected), names.end()) << expected;
  }
}

TEST_F(PulseBackendTest, TheServersDefaultSourceIsTheDefaultDevice) {
  auto device = audio_.default_input_device();
  ASSERT_TRUE(device.has_value());
  EXPECT_EQ(audio_.device_name(*device), "Test Microphone");
  const auto labels = recorder::get_input_devices(audio_);
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.front(), "\u2B24 Test Microphone (Default)");
  // The default device must appear once, under its marked label, and not again under its plain
  // name.
  EXPECT_EQ(std::ranges::count(labels, "Test Microphone"), 0);
}

TEST_F(PulseBackendTest, DefaultConfigIsTheSourcesOwnRateAndChannels) {
  // A null sink brings a monitor source, found below as "Monitor of Mono Feed". Its rate, channels
  // and format all differ from the microphone's, so a fixed answer could not satisfy both. The
  // escaped inner quotes survive the shell and keep the two-word description together for
  // PulseAudio.
  const LoadedModule mono(
      "module-null-sink sink_name=mono441 rate=44100 channels=1 format=float32le norewinds=1 "
      "\"sink_properties='device.description=\\\"Mono Feed\\\"'\"");
  ASSERT_TRUE(mono.loaded());
  auto mic = device_named("Test Microphone");
  auto monitor = device_named("Monitor of Mono Feed");
  ASSERT_TRUE(mic && monitor);
  auto mic_config = audio_.default_input_config(*mic);
  auto monitor_config = audio_.default_input_config(*monitor);
  ASSERT_TRUE(mic_config && monitor_config);
  EXPECT_EQ(mic_config->sample_rate, 48000u);
  EXPECT_EQ(mic_config->channels, 2u);
  EXPECT_EQ(mic_config->format, recorder::SampleFormat::I16);
  EXPECT_EQ(monitor_config->sample_rate, 44100u);
  EXPECT_EQ(monitor_config->channels, 1u);
  EXPECT_EQ(monitor_config->format, recorder::SampleFormat::F32);
}

TEST_F(PulseBackendTest, AStartedStreamDeliversBuffersInItsFormat) {
  auto mic = audio_.default_input_device();
  ASSERT_TRUE(mic.has_value());
  auto config = audio_.default_input_config(*mic);
  ASSERT_TRUE(config.has_value());
  // The microphone's own format is 16-bit, so asking for float shows that buffers follow the
  // requested config and not the source.
  config->format = recorder::SampleFormat::F32;
  config->format_name = "F32";
  StreamProbe probe;
  auto stream = audio_.build_input_stream(*mic, *config, probe.data(), probe.error());
  ASSERT_TRUE(stream.has_value()) << stream.error();
  ASSERT_TRUE((*stream)->start().has_value());
  // 48000 frames of 2 channels are 96000 samples a second, and a fifth of that is 19200.
  EXPECT_TRUE(probe.wait_for_samples(48000 * 2 / 5)) << "0.2 s of audio";
  EXPECT_TRUE(probe.is_float());
  // Ends the stream before the errors are read, so an ordinary shutdown that reported one would
  // fail the test.
  stream->reset();
  EXPECT_TRUE(probe.errors().empty());
}

TEST_F(PulseBackendTest, AVanishedSourceFailsTheStreamInsteadOfMovingIt) {
  // The feed must come first because the remapped source reads its monitor; destruction runs in
  // reverse and removes the source before its master.
  LoadedModule feed("module-null-sink sink_name=gone_feed rate=48000 channels=2 norewinds=1");
  LoadedModule source(
      "module-remap-source source_name=gone master=gone_feed.monitor "
      "\"source_properties='device.description=\\\"Removable Mic\\\"'\"");
  ASSERT_TRUE(feed.loaded() && source.loaded());
  auto device = device_named("Removable Mic");
  ASSERT_TRUE(device.has_value());
  auto config = audio_.default_input_config(*device);
  ASSERT_TRUE(config.has_value());
  StreamProbe probe;
  auto stream = audio_.build_input_stream(*device, *config, probe.data(), probe.error());
  ASSERT_TRUE(stream.has_value()) << stream.error();
  ASSERT_TRUE((*stream)->start().has_value());
  // Waiting for data proves that the stream was running, so the error that follows comes from the
  // removal and not from a failed start.
  ASSERT_TRUE(probe.wait_for_samples(960));
  source.unload();
  ASSERT_TRUE(probe.wait_for_error());
  // Comparing the whole list also rejects a second report made by this point.
  EXPECT_EQ(probe.errors(), std::vector<std::string>{"Entity killed"});
}

TEST_F(PulseBackendTest, UnknownSourcesAreNoSuchEntity) {
  const recorder::AudioDevice missing{"no_such_source"};
  EXPECT_EQ(audio_.device_name(missing).error(), "No such entity");
  EXPECT_EQ(audio_.default_input_config(missing).error(), "No such entity");
  StreamProbe probe;
  // The config itself is plausible, so only the unknown name can fail here, and it must do so when
  // the stream is built, before any start.
  auto stream = audio_.build_input_stream(missing, recorder::InputConfig{48000, 2, recorder::SampleFormat::I16, "I16"},
                                          probe.data(), probe.error());
  ASSERT_FALSE(stream.has_value());
  EXPECT_EQ(stream.error(), "No such entity");
}

TEST_F(PulseBackendTest, WithoutAServerEveryOperationFailsAtOnce) {
  const char* previous = std::getenv("PULSE_SERVER");
  // Copied because setenv may invalidate the pointer getenv returned; afterwards previous serves
  // only to tell whether the variable was set.
  const std::string saved = previous ? previous : "";
  // Set before the backend is created, to a socket path that does not exist, so connecting is
  // refused without a wait. The checks below are EXPECT, which do not return early, so the
  // variable is restored for later tests even when one fails.
  setenv("PULSE_SERVER", "unix:/nonexistent/pulse/native", 1);
  PulseAudioBackend offline;
  EXPECT_FALSE(offline.default_input_device().has_value());
  EXPECT_EQ(offline.input_devices().error(), "Connection refused");
  EXPECT_EQ(offline.device_name(recorder::AudioDevice{"testmic"}).error(), "Connection refused");
  EXPECT_TRUE(recorder::get_input_devices(offline).empty());
  if (previous) {
    setenv("PULSE_SERVER", saved.c_str(), 1);
  } else {
    // An unset variable is removed again, since leaving it set to an empty string would be a
    // different state.
    unsetenv("PULSE_SERVER");
  }
}

struct FormatCase {
  const char* description;
  pa_sample_format_t format;
  recorder::SampleFormat expected;
  const char* name;
};

class StreamFormat : public ::testing::TestWithParam<FormatCase> {};

// Both byte orders of 16-bit give I16. Wider integers, float and even u8 give F32, while an
// invalid format gives Other under the name "invalid".
TEST_P(StreamFormat, AsksForSixteenBitOnlyFromSixteenBitSources) {
  const auto config = input_config_for(pa_sample_spec{GetParam().format, 44100, 2});
  EXPECT_EQ(config.format, GetParam().expected);
  EXPECT_EQ(config.format_name, GetParam().name);
  EXPECT_EQ(config.sample_rate, 44100u);
  EXPECT_EQ(config.channels, 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, StreamFormat,
    ::testing::Values(FormatCase{"s16le", PA_SAMPLE_S16LE, recorder::SampleFormat::I16, "I16"},
                      FormatCase{"s16be", PA_SAMPLE_S16BE, recorder::SampleFormat::I16, "I16"},
                      FormatCase{"float32le", PA_SAMPLE_FLOAT32LE, recorder::SampleFormat::F32, "F32"},
                      FormatCase{"s32le", PA_SAMPLE_S32LE, recorder::SampleFormat::F32, "F32"},
                      FormatCase{"s24le", PA_SAMPLE_S24LE, recorder::SampleFormat::F32, "F32"},
                      FormatCase{"u8", PA_SAMPLE_U8, recorder::SampleFormat::F32, "F32"},
                      FormatCase{"invalid", PA_SAMPLE_INVALID, recorder::SampleFormat::Other, "invalid"}),
    DescriptionName{});

TEST(StreamSpec, MatchesTheConfig) {
  const auto spec = stream_spec_for(recorder::InputConfig{44100, 1, recorder::SampleFormat::F32, "F32"});
  // NE is the machine's own byte order, so the server converts where needed and callbacks can read
  // the buffers directly as float or 16-bit values.
  EXPECT_EQ(spec.format, PA_SAMPLE_FLOAT32NE);
  EXPECT_EQ(spec.rate, 44100u);
  EXPECT_EQ(spec.channels, 1u);
  EXPECT_EQ(stream_spec_for(recorder::InputConfig{48000, 2, recorder::SampleFormat::I16, "I16"}).format,
            PA_SAMPLE_S16NE);
}

}  // namespace
}  // namespace corvana::pulse
