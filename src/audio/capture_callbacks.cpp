#include "audio/capture_callbacks.h"

#include "log/logging.h"

namespace corvana {

void on_capture_data(const CaptureContext& context, const SampleBuffer& buffer) {
  if (!context.recording_flag->load()) return;
  WriterSlot& slot = *context.writer_slot;
  std::lock_guard lock(slot.mutex);
  WavWriter* writer = slot.writer.get();
  if (writer == nullptr || slot.write_failure) return;
  // The first failed write ends the recording: retrying every sample against a full disk would
  // only burn the audio thread while the file stays as it is.
  const auto write = [&slot, writer](std::int16_t sample) {
    if (slot.write_failure) return;
    if (!writer->write_sample(sample)) slot.write_failure = writer->write_failure();
  };
  std::visit([&](const auto& samples) { convert_buffer(samples, context.conversion, write); }, buffer);
}

void on_capture_error(const CaptureContext& context, const std::string& error) {
  log::recorder().error("Audio stream error: {}", error);
  bool recording = true;
  if (!context.recording_flag->compare_exchange_strong(recording, false)) return;
  std::lock_guard lock(context.stream_end->mutex);
  context.stream_end->error = "Audio stream error: " + error;
}

}  // namespace corvana
