#include "recorder/capture/capture_thread.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "base/try.h"
#include "recorder/audio_backend.h"
#include "recorder/capture/capture_callbacks.h"
#include "recorder/capture/compressed_copy.h"
#include "recorder/capture/computer_audio.h"
#include "recorder/device_labels.h"
#include "recorder/signal/level_report.h"
#include "recorder/capture/microphone.h"
#include "base/path_text.h"
#include "log/logging.h"

namespace corvana::recorder {
namespace {

// A timer, not a signal: the audio callbacks share the flag as a bare atomic, and a stop may well
// take a twentieth of a second longer. The loop sends the meters' levels at every tick, so the
// page's meters move at least ten times a second even when a look finds no finished 50 ms block.
constexpr auto kTick = std::chrono::milliseconds(50);
// How many ticks pass between two looks at the default output. The server could announce the
// change, but the loop wakes anyway; one small query a second follows a plugged-in headset soon
// enough, as the mixer bridges the gap with silence.
constexpr int kTicksPerOutputCheck = 20;

std::expected<AudioDevice, std::string> select_device(AudioBackend& audio,
                                                      const std::optional<std::string>& device_name) {
  if (!device_name) {
    auto device = audio.default_input_device();
    if (!device) return std::unexpected(std::string("No default input device found"));
    return *device;
  }
  const std::string wanted = normalize_device_name(*device_name);
  auto devices = audio.input_devices();
  if (!devices) return std::unexpected("Failed to enumerate input devices: " + devices.error());
  // Compared as the device list shows the names, so that each of its entries selects its device.
  for (auto& device : *devices) {
    auto name = audio.device_name(device);
    if (name && base::lossy_utf8(*name) == wanted) return std::move(device);
  }
  return std::unexpected("Input device '" + wanted + "' not found");
}

bool write_failed(WriterSlot& slot) {
  std::lock_guard lock(slot.mutex);
  return slot.write_failure.has_value();
}

void send_levels(const CaptureRequest& request, WriterSlot& slot, LevelReport& report,
                 const std::optional<ComputerAudio>& computer) {
  PeakReading microphone;
  PeakReading system;
  {
    std::lock_guard lock(slot.mutex);
    microphone = slot.peaks[static_cast<std::size_t>(MixSource::Microphone)].take();
    system = slot.peaks[static_cast<std::size_t>(MixSource::System)].take();
  }
  const bool computer_recorded = computer && computer->recording();
  auto payload = report.look(microphone, computer_recorded ? std::optional(system) : std::nullopt);
  if (request.events) request.events->emit(kAudioLevelsEvent, std::move(payload));
}

// The recording commands answer with current_path, which must name the file actually written.
void report_path(const CaptureRequest& request, const std::filesystem::path& path) {
  const std::filesystem::path announced = request.name.path();
  if (!request.current_path || path == announced) return;
  std::lock_guard lock(request.current_path->mutex);
  // A capture that outlived its stop's wait must not rename the recording started after it.
  if (request.current_path->value == announced) request.current_path->value = path;
}

// slot.mutex held. Whoever comes first completes the file, the capture thread or a stop that gave
// up waiting for it; the other finds no writer left.
std::expected<void, std::string> complete_file_locked(WriterSlot& slot, const std::filesystem::path& path) {
  if (auto finished = std::move(slot.writer)) {
    auto completed = finished->complete();
    if (slot.write_failure) return std::unexpected("Failed to write WAV file: " + *slot.write_failure);
    if (!completed) return std::unexpected("Failed to finalize WAV: " + completed.error());
    log::recorder().info("Recording finalized: {}", base::path_text(path));
  }
  return {};
}

// A capture that ended without a stop tells the page why, once its file is complete. The flag tells
// the two apart: a stop clears it first.
void announce_own_end(const CaptureRequest& request, const std::optional<std::string>& reason,
                      const std::filesystem::path& path) {
  if (!reason || !request.recording_flag->exchange(false) || !request.events) return;
  request.events->emit(kRecordingEndedEvent, {{"path", base::path_text(path)}, {"error", *reason}});
}

std::expected<void, std::string> record(AudioBackend& audio, const CaptureRequest& request) {
  CORVANA_TRY(auto device, select_device(audio, request.device_name));
  log::recorder().info("Recording from device: {}", audio.device_name(device).value_or(""));

  auto config = audio.default_input_config(device);
  if (!config) return std::unexpected("Failed to get input config: " + config.error());

  // A recording stopped while its device was being set up gets no file.
  if (!request.recording_flag->load()) return {};
  auto created = create_recording_file(request.name);
  if (!created) return std::unexpected("Failed to create WAV file: " + created.error());
  const std::filesystem::path path = std::move(created->path);
  report_path(request, path);
  auto writer = WavWriter::create(std::move(created->file),
                                  WavSpec{.channels = request.channels, .sample_rate = request.sample_rate});
  if (!writer) {
    // A disk that is full from the start takes the name but not the header: no empty file is left
    // behind for the library to list. The name is ours alone, as the file was created exclusively.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return std::unexpected("Failed to create WAV file: " + writer.error());
  }
  // Declared before the slot: should anything below fail, the writer's last samples still reach the
  // copy before it is completed.
  const auto compressed = CompressedCopy::start_opus(path, request.sample_rate, request.channels);
  if (compressed) (*writer)->copy_to(compressed);
  // Declared before the stream: should anything below fail, the stream goes first and the slot's
  // writer then completes the file with whatever it holds.
  auto slot = std::make_shared<WriterSlot>();
  slot->writer = std::move(*writer);
  if (request.include_system_audio) slot->mixer = std::make_unique<StreamMixer>();
  const BlockPeaks peaks(request.sample_rate * request.channels);
  slot->peaks = {peaks, peaks};

  const CaptureContext context{
      .recording_flag = request.recording_flag,
      .writer_slot = slot,
      .conversion = {.recording_channels = request.channels},
      .stream_end = std::make_shared<StreamEnd>(),
  };
  Microphone microphone(audio, context, request.sample_rate, request.events, path);
  CORVANA_RETURN_IF_ERROR(microphone.open(device, *config));

  // Without the computer's audio the recording goes on with the microphone alone; only a failed
  // microphone fails the recording.
  std::optional<ComputerAudio> computer;
  if (request.include_system_audio) {
    computer.emplace(audio, context, request.sample_rate, request.events);
    computer->open();
  }

  if (request.completion) {
    request.completion->set_finisher([slot, path] {
      std::lock_guard lock(slot->mutex);
      flush_mix(*slot);
      return complete_file_locked(*slot, path);
    });
    if (!request.completion->mark_recording(path)) {
      // The start answered a failure: the page never hears of this file, so it must not stay behind.
      microphone.close();
      if (computer) computer->close();
      {
        std::lock_guard lock(slot->mutex);
        slot->writer.reset();
      }
      if (compressed) compressed->finish();
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
      std::filesystem::remove(compressed_copy_path(path), ignored);
      return {};
    }
  }

  LevelReport levels;
  std::optional<std::string> end_reason;
  for (int ticks = 1; request.recording_flag->load() && !write_failed(*slot); ++ticks) {
    std::this_thread::sleep_for(kTick);
    if (auto going = microphone.keep_going(Microphone::Clock::now()); !going) {
      end_reason = going.error();
      break;
    }
    // The page has no use for levels that come after the stop.
    if (!request.recording_flag->load()) break;
    send_levels(request, *slot, levels, computer);
    if (computer && ticks % kTicksPerOutputCheck == 0) computer->follow_default_output();
  }
  // Once the streams are gone no callback runs, so the file holds all it will.
  microphone.close();
  if (computer) computer->close();

  std::expected<void, std::string> completed;
  {
    std::lock_guard lock(slot->mutex);
    flush_mix(*slot);
    completed = complete_file_locked(*slot, path);
  }
  // The WAV is whole before the copy is finished: whatever the copy does, the recording is safe.
  if (compressed) compressed->finish();
  announce_own_end(request, completed ? end_reason : std::optional(completed.error()), path);
  return completed;
}

// Raises the completion however the capture ends, exceptions included.
class CompletionNotice {
 public:
  explicit CompletionNotice(std::shared_ptr<CaptureCompletion> completion) : completion_(std::move(completion)) {}
  CompletionNotice(const CompletionNotice&) = delete;
  CompletionNotice& operator=(const CompletionNotice&) = delete;
  ~CompletionNotice() {
    if (completion_) completion_->mark_done(std::move(failure));
  }

  std::optional<std::string> failure;

 private:
  std::shared_ptr<CaptureCompletion> completion_;
};

}  // namespace

void run_capture(AudioBackend& audio, const CaptureRequest& request) {
  CompletionNotice notice(request.completion);
  std::expected<void, std::string> result;
  try {
    result = record(audio, request);
  } catch (const std::exception& error) {
    result = std::unexpected(std::string(error.what()));
  }
  if (!result) {
    log::recorder().error("Recording thread error: {}", result.error());
    request.recording_flag->store(false);
    notice.failure = result.error();
  }
}

std::expected<void, std::string> start_capture_thread(std::shared_ptr<AudioBackend> audio, CaptureRequest request) {
  try {
    std::thread([audio = std::move(audio), request = std::move(request)] { run_capture(*audio, request); }).detach();
  } catch (const std::system_error& error) {
    return std::unexpected(std::string(error.what()));
  }
  return {};
}

}  // namespace corvana::recorder
