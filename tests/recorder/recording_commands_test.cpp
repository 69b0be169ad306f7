/*
 * Runs the commands that start, stop and query recordings against a fake audio backend and a
 * temporary folder, then inspects the answers, the log and the bytes of the WAV files. A start
 * hands the backend to a capture that runs beside the test and signals its end through a
 * CaptureCompletion; a stop or a quit answers once the file is complete. Gates and delays in the
 * fake backend fix the order of events between test and capture. A test therefore waits for such a
 * signal before it relies on what the capture has done.
 */
#include "recorder/recording_commands.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "recorder/app_state.h"
#include "support/fake_audio_backend.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "recorder/wav_file.h"

namespace corvana::recorder {
namespace {

using testing::FakeAudioBackend;
using testing::FakeDevice;
using testing::file_bytes;
using testing::RecorderLogCapture;
using testing::u32_at;

// Upper bound for waits that normally end earlier through a signal. It has to stay above the 5 s
// after which a start gives up and the 7 s a hung device takes to let go, or the tests of those
// delays would fail on their own wait.
constexpr auto kGenerous = std::chrono::seconds(10);

class RecordingCommandsTest : public ::testing::Test {
 protected:
  // The members are initialised before this body runs, so audio_ already points to a backend
  // although it is declared further down.
  RecordingCommandsTest() { set_up(*audio_); }

  // Static and given its backend, so that a test can prepare further backends in the same way as
  // the fixture's own.
  static void set_up(FakeAudioBackend& audio) {
    audio.default_id = "mic";
    audio.devices = std::vector<FakeDevice>{{"mic", "Desk Mic"}};
    // 3 s of a 48 kHz stereo constant: exactly one second of recording per buffer.
    audio.script.buffers.assign(3, std::vector<std::int16_t>(96000, 1200));
  }
  // Ends a recording that a failed assertion may have left running. This body runs before the
  // members are destroyed, so the capture can still complete its file in dir_ and write to log_.
  ~RecordingCommandsTest() override { recorder::finish_recording_before_exit(state_); }

  // The pointer is copied while the temporary lock is held, and the lock is released when the
  // statement ends. A test that starts a second recording must fetch the first capture's
  // completion before that start, since this answers the latest one.
  std::shared_ptr<CaptureCompletion> last_capture() { return (*state_.lock())->audio_recorder.last_capture; }
  // The same path that state_ is built with. It does not exist until a start creates it, which the
  // last test relies on.
  std::filesystem::path folder() const { return dir_.path() / "Documents" / "Corvana"; }

  RecorderLogCapture log_;
  TempDir dir_;
  // Built from dir_, which therefore has to be declared before it. Destruction runs the other way
  // round, so the state is gone before the folder is removed.
  recorder::SharedState state_{make_app_state(dir_.path() / "Documents" / "Corvana")};
  // Shared, because a capture that outlasts its start or its stop still uses the backend after the
  // test has let go of it.
  std::shared_ptr<FakeAudioBackend> audio_ = std::make_shared<FakeAudioBackend>();
};

// Having no recording is an ordinary answer to the two queries, a success holding false or an
// empty optional; for a stop it is an error.
TEST_F(RecordingCommandsTest, BeforeAnyRecording) {
  EXPECT_FALSE(is_recording(state_).value());
  EXPECT_EQ(get_recording_path(state_).value(), std::optional<std::string>());
  EXPECT_EQ(stop_recording(state_).error(), "Not currently recording");
}

TEST_F(RecordingCommandsTest, StartAnswersThePathAndStopAnswersOnlyOnceTheFileIsComplete) {
  // A device that is slow to let go: the stop must outwait it.
  audio_->script.discard_delay = std::chrono::milliseconds(700);
  // Waiting for this before the stop makes the exact file size below dependable: a stop that came
  // sooner could cut the three buffers short.
  auto delivered = std::make_shared<CaptureCompletion>();
  audio_->script.delivered = delivered;
  auto started = start_recording(state_, audio_, std::nullopt);
  ASSERT_TRUE(started.has_value()) << started.error();
  EXPECT_TRUE(started->starts_with(folder().string() + "/corvana_"));
  EXPECT_TRUE(started->ends_with(".wav"));
  EXPECT_TRUE(is_recording(state_).value());
  EXPECT_EQ(get_recording_path(state_).value(), std::optional(*started));
  // The refused second start must not disturb the running one, so the path is read again right
  // after it.
  EXPECT_EQ(start_recording(state_, audio_, std::nullopt).error(), "Already recording");
  EXPECT_EQ(get_recording_path(state_).value(), std::optional(*started));
  ASSERT_TRUE(delivered->wait_for(kGenerous));

  auto stopped = stop_recording(state_);
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  ASSERT_EQ(*stopped, *started);
  const auto bytes = file_bytes(*stopped);
  // In a WAV file with a 44-byte header, offset 40 holds the size of the audio data and offset 4
  // the size of what follows the first 8 bytes. Three seconds at 32000 bytes each make a file of
  // 96044 bytes, with 96000 at offset 40 and 96036 at offset 4.
  EXPECT_EQ(u32_at(bytes, 40), bytes.size() - 44) << "sizes complete when the stop answers";
  EXPECT_EQ(u32_at(bytes, 4), bytes.size() - 8);
  EXPECT_EQ(bytes.size(), 44u + 3u * 32000u);
  EXPECT_TRUE(log_.contains("info Recording started: " + *started));
  EXPECT_TRUE(log_.contains("info Recording finalized: " + *started));
  EXPECT_FALSE(is_recording(state_).value());
  // A stop ends the recording but does not clear its path, so the last finished file can still be
  // asked for.
  EXPECT_EQ(get_recording_path(state_).value(), std::optional(*started));
  EXPECT_EQ(stop_recording(state_).error(), "Not currently recording");
}

// File names resolve to a second, and both starts usually fall within the same one, so the second
// has to get a different name instead of reopening the first file. The device is asked for once by
// name and once as the default.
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
// name before either has created it: the start answers the name its file really has.
TEST_F(RecordingCommandsTest, ANameTakenBeforeTheFileIsCreatedIsKeptAndTheStartAnswersTheFileWritten) {
  // Fetched before the start because the hook below runs while the start is under way. The hook
  // reads the path under that value's own mutex and does not lock the state.
  const auto current = (*state_.lock())->audio_recorder.current_path;
  // Plays the other process: at device lookup the name is chosen but its file is not yet created,
  // so writing to the path here takes the name away.
  audio_->during_lookup = [current] {
    std::lock_guard lock(current->mutex);
    std::ofstream(*current->value) << "other process";
  };
  auto delivered = std::make_shared<CaptureCompletion>();
  audio_->script.delivered = delivered;
  auto started = start_recording(state_, audio_, std::nullopt);
  ASSERT_TRUE(started.has_value()) << started.error();
  ASSERT_TRUE(started->ends_with("_2.wav")) << *started;
  EXPECT_EQ(get_recording_path(state_).value(), std::optional(*started));
  ASSERT_TRUE(delivered->wait_for(kGenerous));

  auto stopped = stop_recording(state_);
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  EXPECT_EQ(*stopped, *started);
  // Cuts the six characters of "_2.wav" and puts the extension back, which gives the name first
  // chosen: "corvana_20250307_090502_2.wav" leads to "corvana_20250307_090502.wav".
  const auto other = file_bytes(started->substr(0, started->size() - 6) + ".wav");
  EXPECT_EQ(std::string(other.begin(), other.end()), "other process");
  const auto bytes = file_bytes(*stopped);
  ASSERT_EQ(bytes.size(), 44u + 3u * 32000u);
  EXPECT_EQ(u32_at(bytes, 40), 3u * 32000u);
  EXPECT_TRUE(log_.contains("info Recording started: " + *started));
  EXPECT_TRUE(log_.contains("info Recording finalized: " + *stopped));
}

// The capture's own failure is the start's answer; nothing of the failed start is left.
TEST_F(RecordingCommandsTest, ACaptureThatCannotBeginFailsTheStartWithItsReason) {
  struct Case {
    const char* name;
    // Breaks one thing in a backend that set_up has just made fully working.
    std::function<void(FakeAudioBackend&)> prepare;
    std::optional<std::string> device;
    std::string failure;
  };
  const Case cases[] = {
      {"unknown device", [](auto&) {}, "Nope", "Input device 'Nope' not found"},
      {"no default device", [](auto& audio) { audio.default_id.reset(); }, std::nullopt,
       "No default input device found"},
      {"stream refused", [](auto& audio) { audio.start_error = "Access denied"; }, std::nullopt,
       "Failed to start stream: Access denied"},
  };
  // A finished recording comes first so that the loop can tell a path put back after a failure
  // from one that was merely cleared.
  auto first = start_recording(state_, audio_, std::nullopt);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(stop_recording(state_).has_value());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new backend for each case, since a removed default or a refused stream would otherwise
    // carry over into the next one.
    auto audio = std::make_shared<FakeAudioBackend>();
    set_up(*audio);
    c.prepare(*audio);
    EXPECT_EQ(start_recording(state_, audio, c.device).error(), c.failure);
    EXPECT_FALSE(is_recording(state_).value());
    EXPECT_TRUE(log_.contains("error Recording thread error: " + c.failure));
    // The start has already returned the reason, so nothing is kept for a later stop to report.
    EXPECT_EQ(stop_recording(state_).error(), "Not currently recording") << "a start's failure is answered once";
    EXPECT_EQ(get_recording_path(state_).value(), std::optional(*first)) << "the earlier recording stays current";
  }
  // A refused stream leaves the complete, empty file the capture had created; the others none. Each
  // file has its compressed copy beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 4);
}

// The kernel's per-process file size limit, lowered while it lives: writes past it fail with
// "File too large", as they fail with "No space left on device" on a full disk.
class FileSizeLimit {
 public:
  // The limit holds for the whole process, so whatever other file is written while the object
  // lives falls under it too.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // By default SIGXFSZ ends the process. With the signal ignored, the write returns the error
    // that the tests are after.
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit goes down. An unprivileged process cannot raise a lowered hard limit
    // again, so changing that one would make the restore fail.
    const rlimit lowered{.rlim_cur = bytes, .rlim_max = saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  // A copy would put the limit and the handler back a second time, possibly while the other object
  // still counts on them.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    // Comes after the limit is back, so that the signal stays ignored for as long as a write can
    // still hit the low limit.
    std::signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = nullptr;
};

// The limit is 40044 bytes. Header and first second need 32044 and fit; with the next second the
// file would need 64044, so that write fails and the file is expected back at 32044.
TEST_F(RecordingCommandsTest, TheFirstFailedWriteEndsTheRecordingWithACompleteFileAndTheStopAnswersIt) {
  // Room for the header and one and a quarter seconds: the checkpoint after the first second lands,
  // the next flush does not.
  const FileSizeLimit limit(44 + 40000);
  std::vector<std::string> events;
  (*state_.lock())->audio_recorder.events->connect([&events](std::string_view name, nlohmann::ordered_json payload) {
    events.push_back(std::string(name) + " " + payload.dump());
  });
  auto started = start_recording(state_, audio_, std::nullopt);
  ASSERT_TRUE(started.has_value()) << started.error();
  // The event and the log line come from the capture, so both are read only after it has signalled
  // its end.
  ASSERT_TRUE(last_capture()->wait_for(kGenerous));
  EXPECT_FALSE(is_recording(state_).value());
  EXPECT_TRUE(log_.contains("error Recording thread error: Failed to write WAV file: File too large"));
  EXPECT_EQ(events,
            std::vector<std::string>{"recording_ended " +
                                     nlohmann::ordered_json({
                                                                {"path", *started},
                                                                {"error", "Failed to write WAV file: File too large"},
                                                            })
                                         .dump()})
      << "the page is told as of any recording that ended on its own";
  // This failure came after the start had answered, so the next stop delivers it, once; the stop
  // after that finds nothing to report.
  EXPECT_EQ(stop_recording(state_).error(), "Failed to write WAV file: File too large");
  EXPECT_EQ(stop_recording(state_).error(), "Not currently recording");

  const auto bytes = file_bytes(*started);
  ASSERT_EQ(bytes.size(), 44u + 32000u) << "the file ends where the data on disk ends";
  EXPECT_EQ(u32_at(bytes, 40), 32000u);
  EXPECT_EQ(u32_at(bytes, 4), 36u + 32000u);
}

// Ten bytes cannot hold the 44-byte header, so the failure comes before any audio and the start
// itself can answer it. The folder has been created by then, but the unfinished file must be gone
// from it.
TEST_F(RecordingCommandsTest, ADiskFullAtTheStartRefusesTheStartAndLeavesNoFile) {
  const FileSizeLimit limit(10);
  EXPECT_EQ(start_recording(state_, audio_, std::nullopt).error(), "Failed to create WAV file: File too large");
  EXPECT_FALSE(is_recording(state_).value());
  EXPECT_TRUE(std::filesystem::is_empty(folder()));
}

// The gate holds the device lookup until the start has given up. Opening it afterwards lets the
// capture run to its end, and the final stop shows that this late end leaves no failure behind to
// be answered.
TEST_F(RecordingCommandsTest, AStartThatTheDeviceHoldsUpGivesUpAfterItsBound) {
  auto gate = std::make_shared<CaptureCompletion>();
  audio_->lookup_gate = gate;
  EXPECT_EQ(start_recording(state_, audio_, std::nullopt).error(), kStartTimeoutText);
  EXPECT_FALSE(is_recording(state_).value());
  EXPECT_EQ(get_recording_path(state_).value(), std::optional<std::string>());
  gate->mark_done();
  ASSERT_TRUE(last_capture()->wait_for(kGenerous));
  EXPECT_EQ(stop_recording(state_).error(), "Not currently recording");
}

// The file exists before the device opens; a device that opens only after the start gave up must
// not leave a header-only file for the library to list.
TEST_F(RecordingCommandsTest, AStreamThatOpensAfterTheStartGaveUpLeavesNoFile) {
  auto gate = std::make_shared<CaptureCompletion>();
  // This wait has to outlast the 5 s bound of the start, otherwise the start would no longer time
  // out. Its result is dropped because the test opens the gate itself.
  audio_->script.afterwards = [gate] { (void)gate->wait_for(kGenerous); };
  EXPECT_EQ(start_recording(state_, audio_, std::nullopt).error(), kStartTimeoutText);
  gate->mark_done();
  ASSERT_TRUE(last_capture()->wait_for(kGenerous));
  EXPECT_FALSE(is_recording(state_).value());
  EXPECT_TRUE(std::filesystem::is_empty(folder()));
  EXPECT_EQ(stop_recording(state_).error(), "Not currently recording");
}

TEST_F(RecordingCommandsTest, AFolderThatCannotBeCreatedRefusesTheStart) {
  // The parent is a real folder and a plain file sits where the recordings folder should be, so
  // creating the folder fails. The rest of the message is the system's, hence the comparison of
  // its beginning alone.
  std::filesystem::create_directories(dir_.path() / "Documents");
  { std::ofstream blocker(folder()); }
  auto started = start_recording(state_, audio_, std::nullopt);
  ASSERT_FALSE(started.has_value());
  EXPECT_TRUE(started.error().starts_with("Failed to create output dir: ")) << started.error();
  EXPECT_FALSE(is_recording(state_).value());
  EXPECT_EQ(get_recording_path(state_).value(), std::optional<std::string>());
}

TEST_F(RecordingCommandsTest, FinishingBeforeExitCompletesARunningRecording) {
  audio_->script.discard_delay = std::chrono::milliseconds(300);
  auto started = start_recording(state_, audio_, std::nullopt);
  ASSERT_TRUE(started.has_value());
  recorder::finish_recording_before_exit(state_);
  EXPECT_FALSE(is_recording(state_).value());
  const auto bytes = file_bytes(*started);
  // The test does not wait for the buffers, so the amount of audio is open. What must hold is that
  // the size in the header matches whatever reached the file.
  ASSERT_GE(bytes.size(), 44u);
  EXPECT_EQ(u32_at(bytes, 40), bytes.size() - 44);
  EXPECT_TRUE(log_.contains("info Recording finalized: " + *started));
}

// Quitting must still complete the file after a command has failed under the lock, whereas the
// commands keep answering with the poisoned-lock error, even once the recording is finished.
TEST_F(RecordingCommandsTest, FinishingBeforeExitCompletesTheRecordingBehindAPoisonedLock) {
  // Half a second of audio: less than a checkpoint, so only completing the file puts it on disk.
  audio_->script.buffers.assign(1, std::vector<std::int16_t>(48000, 1200));
  auto delivered = std::make_shared<CaptureCompletion>();
  audio_->script.delivered = delivered;
  auto started = start_recording(state_, audio_, std::nullopt);
  ASSERT_TRUE(started.has_value());
  ASSERT_TRUE(delivered->wait_for(kGenerous));
  try {
    // The guard is released while the exception unwinds this block, and that is what poisons the
    // lock.
    auto guard = state_.lock();
    throw std::runtime_error("a command failed while holding the lock");
  } catch (const std::runtime_error&) {
  }

  recorder::finish_recording_before_exit(state_);
  const auto bytes = file_bytes(*started);
  ASSERT_EQ(bytes.size(), 44u + 16000u);
  EXPECT_EQ(u32_at(bytes, 40), 16000u);
  EXPECT_EQ(u32_at(bytes, 4), 36u + 16000u);
  EXPECT_TRUE(log_.contains("info Recording finalized: " + *started));
  EXPECT_EQ(is_recording(state_).error(), base::kPoisonedLockText) << "the commands still refuse the state";
  EXPECT_EQ(stop_recording(state_).error(), base::kPoisonedLockText);
}

// A sound server that hangs while the stream is let go (7 s, beyond the stop's wait of 5 s): the
// stop and the quit answer only with the file complete, half a second that no checkpoint holds.
TEST_F(RecordingCommandsTest, AStopThatOutwaitsAHungCaptureCompletesTheFileItself) {
  // Both ways of ending share the fallback, so they run through the same checks. Half a second of
  // audio is 48000 stereo samples in the buffer and 16000 bytes in the file.
  for (const bool quitting : {false, true}) {
    SCOPED_TRACE(quitting ? "quit" : "stop");
    audio_->script.buffers.assign(1, std::vector<std::int16_t>(48000, 1200));
    audio_->script.discard_delay = std::chrono::milliseconds(7000);
    auto delivered = std::make_shared<CaptureCompletion>();
    audio_->script.delivered = delivered;
    auto started = start_recording(state_, audio_, std::nullopt);
    ASSERT_TRUE(started.has_value()) << started.error();
    ASSERT_TRUE(delivered->wait_for(kGenerous));
    // Fetched before the recording ends, so that the later wait is certain to be for this round's
    // capture.
    const auto capture = last_capture();

    if (quitting) {
      recorder::finish_recording_before_exit(state_);
    } else {
      // Comparing the whole result with a plain path holds only for a success with that path; an
      // error counts as unequal.
      EXPECT_EQ(stop_recording(state_), *started);
    }
    const auto bytes = file_bytes(*started);
    ASSERT_EQ(bytes.size(), 44u + 16000u);
    EXPECT_EQ(u32_at(bytes, 40), 16000u) << "complete when the answer came";
    EXPECT_EQ(u32_at(bytes, 4), 36u + 16000u);
    // The stop gives up waiting after 5 s and the device lets go after 7 s, so about two seconds
    // remain in which the woken capture could still touch the file. The bytes are compared once
    // that has passed.
    ASSERT_TRUE(capture->wait_for(kGenerous));
    EXPECT_EQ(file_bytes(*started), bytes) << "the capture, once it wakes, leaves the file as it is";
    std::filesystem::remove(*started);
  }
}

// A capture hung in device set-up (8 s) beyond the start's wait (5 s).
class StalledCaptureTest : public RecordingCommandsTest {
 protected:
  StalledCaptureTest() {
    audio_->stall_gate = gate_;
    audio_->stalled = stalled_;
    // Only the first lookup hangs, so a second start on the same backend goes through.
    audio_->lookups_to_stall = 1;
  }
  // Runs before the base destructor, so a capture still held at the gate is released before the
  // fixture finishes the recording and its members go.
  ~StalledCaptureTest() override { gate_->mark_done(); }

  std::shared_ptr<CaptureCompletion> gate_ = std::make_shared<CaptureCompletion>();
  std::shared_ptr<CaptureCompletion> stalled_ = std::make_shared<CaptureCompletion>();
};

TEST_F(StalledCaptureTest, LeavesTheNextRecordingUntouchedWhenItWakes) {
  EXPECT_EQ(start_recording(state_, audio_, std::nullopt).error(), kStartTimeoutText);
  // Makes sure the first capture has used up the single stall; otherwise the second start could be
  // the one to hang.
  ASSERT_TRUE(stalled_->wait_for(kGenerous));
  const auto stalled_capture = last_capture();

  auto delivered = std::make_shared<CaptureCompletion>();
  audio_->script.delivered = delivered;
  auto second = start_recording(state_, audio_, std::nullopt);
  ASSERT_TRUE(second.has_value()) << second.error();
  ASSERT_TRUE(delivered->wait_for(kGenerous));
  // Opened while the newer recording is running, and followed by a wait for the old capture's end,
  // so that the checks below see whatever it might have done.
  gate_->mark_done();
  ASSERT_TRUE(stalled_capture->wait_for(kGenerous));

  EXPECT_TRUE(is_recording(state_).value()) << "the late capture must not end the newer recording";
  EXPECT_EQ(get_recording_path(state_).value(), std::optional(*second));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 2)
      << "a called-off recording's capture creates no file (the other is the recording's compressed copy)";
  auto stopped = stop_recording(state_);
  ASSERT_EQ(stopped, *second);
  const auto bytes = file_bytes(*second);
  EXPECT_EQ(bytes.size(), 44u + 3u * 32000u) << "written by its own capture alone";
  EXPECT_EQ(u32_at(bytes, 40), 3u * 32000u);
}

TEST_F(StalledCaptureTest, QuitWhileStalledExitsCleanlyAndTheBackendOutlivesTheCapture) {
  // The captures run on threads, and forking a process with running threads is risky. In this
  // style the child starts the test program anew and runs this test up to the statement.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code tells which step failed: 2 when the start did not time out, 3 when the backend
  // vanished with the test's own reference although the capture still needs it, 4 when the capture
  // did not end after the gate opened. The weak pointer observes the backend without keeping it
  // alive.
  EXPECT_EXIT(
      {
        if (start_recording(state_, audio_, std::nullopt).error() != kStartTimeoutText) std::exit(2);
        const auto stalled_capture = last_capture();
        const std::weak_ptr<FakeAudioBackend> backend = audio_;
        recorder::finish_recording_before_exit(state_);
        // What start-up does on its way out: it lets go of the backend.
        audio_.reset();
        if (backend.expired()) std::exit(3);
        gate_->mark_done();
        std::exit(stalled_capture->wait_for(kGenerous) ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(RecordingCommandsTest, FinishingWithNothingRecordingDoesNothing) {
  recorder::finish_recording_before_exit(state_);
  EXPECT_FALSE(is_recording(state_).value());
  // Finishing must not create the folder as a side effect when there is no file to complete.
  EXPECT_FALSE(std::filesystem::exists(folder()));
}

}  // namespace
}  // namespace corvana::recorder
