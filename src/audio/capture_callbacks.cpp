#include "audio/capture_callbacks.h"

#include "log/logging.h"

namespace corvana {

void on_capture_data(const CaptureContext& context, const SampleBuffer& buffer) {
  if (!context.recording_flag->load()) return;
  std::lock_guard lock(context.writer_slot->mutex);
  WavWriter* writer = context.writer_slot->writer.get();
  if (writer == nullptr) return;
  // A failed write loses that sample only; the next one is tried.
  const auto write = [writer](std::int16_t sample) { (void)writer->write_sample(sample); };
  std::visit([&](const auto& samples) { convert_buffer(samples, context.conversion, write); }, buffer);
}

void on_capture_error(const std::string& error) { log::recorder().error("Audio stream error: {}", error); }

}  // namespace corvana
