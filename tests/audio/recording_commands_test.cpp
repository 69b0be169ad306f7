/*
 * Exercises the recording commands end to end against a scripted audio backend, with real WAV
 * files in a temporary folder. A start answers a path at once, while device lookup and file
 * creation happen later on a recording thread. The tests therefore wait on shared completions
 * instead of assuming that thread's progress. A stop, or finishing before exit, has to bring the
 * capture to its end, after which the tests read the file's bytes, the log and the shared state.
 * The fixture holds one state and one backend per test, and the script must be adjusted before the
 * start that uses it.
 */
#include "audio/recording_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "audio/app_state.h"
#include "fake_audio_backend.h"
#include "log_capture.h"
#include "temp_dir.h"
#include "wav_file.h"

namespace corvana {
namespace {

using testing::FakeAudioBackend;
using testing::FakeDevice;
using testing::file_bytes;
using testing::RecorderLogCapture;
using testing::u32_at;

// An upper bound for waits on the recording thread. A wait returns as soon as the completion is
// marked, so a passing test does not spend this time.
constexpr auto kGenerous = std::chrono::seconds(10);

class RecordingCommandsTest : public ::testing::Test {
 protected:
  RecordingCommandsTest() {
    audio_.default_id = "mic";
    audio_.devices = std::vector<FakeDevice>{{"mic", "Desk Mic"}};
    // 3 s of a 48 kHz stereo constant: exactly one second of recording per buffer.
    audio_.script.buffers.assign(3, std::vector<std::int16_t>(96000, 1200));
  }
  // Runs before the members are destroyed, so a recording that a failed assertion left running
  // ends while the backend and the folder still exist. Tests that finish the recording themselves
  // get a second call here, also on a poisoned state.
  ~RecordingCommandsTest() override { finish_recording_before_exit(state_); }

  // The lock lasts only until the return expression is evaluated. The caller keeps a shared
  // pointer and can wait on it without holding the state.
  std::shared_ptr<CaptureCompletion> last_capture() { return (*state_.lock())->audio_recorder.last_capture; }
  std::filesystem::path folder() const { return dir_.path() / "Documents" / "Corvana"; }

  RecorderLogCapture log_;
  TempDir dir_;
  // Must stay below dir_, since members are initialized in declaration order and this one reads
  // the folder's path.
  SharedState state_{make_app_state(dir_.path() / "Documents" / "Corvana")};
  FakeAudioBackend audio_;
};

TEST_F(RecordingCommandsTest, BeforeAnyRecording) {
  EXPECT_FALSE(is_recording(state_).value());
  EXPECT_EQ(get_recording_path(state_).value(), std::optional<std::string>());
  EXPECT_EQ(stop_recording(state_).error(), "Not currently recording");
}

TEST_F(RecordingCommandsTest, StartAnswersThePathAndStopAnswersOnlyOnceTheFileIsComplete) {
  // A device that is slow to let go: the stop must outwait it.
  audio_.script.discard_delay = std::chrono::milliseconds(700);
  // Marked by the fake once the script's buffers are handed over. Waiting for it before the stop
  // makes the file size below exact.
  auto delivered = std::make_shared<CaptureCompletion>();
  audio_.script.delivered = delivered;
  auto started = start_recording(state_, audio_, std::nullopt);
  ASSERT_TRUE(started.has_value()) << started.error();
  EXPECT_TRUE(started->starts_with(folder().string() + "/corvana_"));
  EXPECT_TRUE(started->ends_with(".wav"));
  EXPECT_TRUE(is_recording(state_).value());
  EXPECT_EQ(get_recording_path(state_).value(), std::optional(*started));
  // The refused second start must leave the running recording alone, so the path is read again
  // afterwards.
  EXPECT_EQ(start_recording(state_, audio_, std::nullopt).error(), "Already recording");
  EXPECT_EQ(get_recording_path(state_).value(), std::optional(*started));
  ASSERT_TRUE(delivered->wait_for(kGenerous));

  auto stopped = stop_recording(state_);
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  ASSERT_EQ(*stopped, *started);
  const auto bytes = file_bytes(*stopped);
  // The WAV header takes 44 bytes, with the data size at offset 40 and the RIFF size, which leaves
  // out its first 8 bytes, at offset 4. For three seconds the file has 96044 bytes, so the fields
  // hold 96000 and 96036.
  EXPECT_EQ(u32_at(bytes, 40), bytes.size() - 44) << "sizes complete when the stop answers";
  EXPECT_EQ(u32_at(bytes, 4), bytes.size() - 8);
  // Each second of 48 kHz stereo input ends up as 32000 bytes, the rate of 16-bit mono at 16 kHz.
  EXPECT_EQ(bytes.size(), 44u + 3u * 32000u);
  EXPECT_TRUE(log_.contains("info Recording started: " + *started));
  EXPECT_TRUE(log_.contains("info Recording finalized: " + *started));
  EXPECT_FALSE(is_recording(state_).value());
  // Stopping clears the recording flag but keeps the last path available.
  EXPECT_EQ(get_recording_path(state_).value(), std::optional(*started));
  EXPECT_EQ(stop_recording(state_).error(), "Not currently recording");
}

// Both starts can fall within one second, where the timestamp alone would give equal names. The
// first stop answers after its file exists, so the second start can see that the name is taken.
TEST_F(RecordingCommandsTest, AStartRightAfterAStopCreatesANewFile) {
  auto first = start_recording(state_, audio_, "Desk Mic");
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(stop_recording(state_).has_value());
  auto second = start_recording(state_, audio_, std::nullopt);
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*first, *second);
  ASSERT_TRUE(stop_recording(state_).has_value());
  EXPECT_TRUE(std::filesystem::exists(*first));
  EXPECT_TRUE(std::filesystem::exists(*second));
}

// The app and corvana-invoke can start recordings in the same second, each choosing the same free
// name before either has created it.
TEST_F(RecordingCommandsTest, ANameTakenBeforeTheFileIsCreatedIsKeptAndTheRecordingAnsweredUnderItsOwn) {
  // Holds the recording thread at the device lookup, before it creates the file. That opens a
  // window between the answered path and the file's creation.
  auto gate = std::make_shared<CaptureCompletion>();
  audio_.lookup_gate = gate;
  auto delivered = std::make_shared<CaptureCompletion>();
  audio_.script.delivered = delivered;
  auto started = start_recording(state_, audio_, std::nullopt);
  ASSERT_TRUE(started.has_value());
  // The temporary stream closes at the end of this statement, so the competing file is complete on
  // disk before the gate opens.
  std::ofstream(*started) << "other process";
  gate->mark_done();
  ASSERT_TRUE(delivered->wait_for(kGenerous));

  auto stopped = stop_recording(state_);
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  ASSERT_TRUE(started->ends_with(".wav"));
  // Cuts the four characters of ".wav" and appends the numbered ending, so
  // corvana_20250307_090502.wav becomes corvana_20250307_090502_2.wav. The stop's answer, not the
  // start's, names the file that holds the audio.
  EXPECT_EQ(*stopped, started->substr(0, started->size() - 4) + "_2.wav");
  EXPECT_EQ(get_recording_path(state_).value(), std::optional(*stopped));
  const auto other = file_bytes(*started);
  EXPECT_EQ(std::string(other.begin(), other.end()), "other process");
  const auto bytes = file_bytes(*stopped);
  ASSERT_EQ(bytes.size(), 44u + 3u * 32000u);
  EXPECT_EQ(u32_at(bytes, 40), 3u * 32000u);
  EXPECT_TRUE(log_.contains("info Recording finalized: " + *stopped));
}

TEST_F(RecordingCommandsTest, AnUnknownDeviceEndsTheRecordingWithoutAFile) {
  // The start succeeds even for an unknown device, because the lookup runs on the recording
  // thread. The failure shows only in the log and in the cleared recording flag.
  auto started = start_recording(state_, audio_, "Nope");
  ASSERT_TRUE(started.has_value());
  // Without this wait the checks below would race with the thread that is still looking for the
  // device.
  ASSERT_TRUE(last_capture()->wait_for(kGenerous));
  EXPECT_FALSE(is_recording(state_).value());
  EXPECT_TRUE(log_.contains("error Recording thread error: Input device 'Nope' not found"));
  EXPECT_EQ(stop_recording(state_).error(), "Not currently recording");
  EXPECT_FALSE(std::filesystem::exists(*started));
  // The path answered by the start stays readable although no file was created there.
  EXPECT_EQ(get_recording_path(state_).value(), std::optional(*started));
}

TEST_F(RecordingCommandsTest, AFolderThatCannotBeCreatedRefusesTheStart) {
  // Only the parent is created. A regular file then takes the folder's own name, which makes
  // creating the directory fail whatever the user's permissions are.
  std::filesystem::create_directories(dir_.path() / "Documents");
  { std::ofstream blocker(folder()); }
  auto started = start_recording(state_, audio_, std::nullopt);
  ASSERT_FALSE(started.has_value());
  EXPECT_TRUE(started.error().starts_with("Failed to create output dir: ")) << started.error();
  EXPECT_FALSE(is_recording(state_).value());
  EXPECT_EQ(get_recording_path(state_).value(), std::optional<std::string>());
}

TEST_F(RecordingCommandsTest, FinishingBeforeExitCompletesARunningRecording) {
  audio_.script.discard_delay = std::chrono::milliseconds(300);
  auto started = start_recording(state_, audio_, std::nullopt);
  ASSERT_TRUE(started.has_value());
  finish_recording_before_exit(state_);
  EXPECT_FALSE(is_recording(state_).value());
  const auto bytes = file_bytes(*started);
  // No wait for delivery here, so the amount of audio is open and may be none. The header must be
  // there before its size field can be compared with the file's length.
  ASSERT_GE(bytes.size(), 44u);
  EXPECT_EQ(u32_at(bytes, 40), bytes.size() - 44);
  EXPECT_TRUE(log_.contains("info Recording finalized: " + *started));
}

TEST_F(RecordingCommandsTest, FinishingBeforeExitCompletesTheRecordingBehindAPoisonedLock) {
  // Half a second of audio: less than a checkpoint, so only completing the file puts it on disk.
  audio_.script.buffers.assign(1, std::vector<std::int16_t>(48000, 1200));
  auto delivered = std::make_shared<CaptureCompletion>();
  audio_.script.delivered = delivered;
  auto started = start_recording(state_, audio_, std::nullopt);
  ASSERT_TRUE(started.has_value());
  ASSERT_TRUE(delivered->wait_for(kGenerous));
  // The exception unwinds while the guard is alive, and that is what poisons the lock. The catch
  // keeps the test going with the state in that condition.
  try {
    auto guard = state_.lock();
    throw std::runtime_error("a command failed while holding the lock");
  } catch (const std::runtime_error&) {
  }

  finish_recording_before_exit(state_);
  const auto bytes = file_bytes(*started);
  // Half a second of input gives 16000 bytes of data, so the RIFF size is 16044 - 8 = 16036,
  // written below as 36 + 16000.
  ASSERT_EQ(bytes.size(), 44u + 16000u);
  EXPECT_EQ(u32_at(bytes, 40), 16000u);
  EXPECT_EQ(u32_at(bytes, 4), 36u + 16000u);
  EXPECT_TRUE(log_.contains("info Recording finalized: " + *started));
  EXPECT_EQ(is_recording(state_).error(), kPoisonedLockText) << "the commands still refuse the state";
  EXPECT_EQ(stop_recording(state_).error(), kPoisonedLockText);
}

TEST_F(RecordingCommandsTest, FinishingWithNothingRecordingDoesNothing) {
  finish_recording_before_exit(state_);
  EXPECT_FALSE(is_recording(state_).value());
  // Neither building the state nor finishing creates the output folder; it appears with a start.
  EXPECT_FALSE(std::filesystem::exists(folder()));
}

}  // namespace
}  // namespace corvana
