#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "audio/audio_backend.h"
#include "audio/sample_conversion.h"
#include "audio/writer_slot.h"

namespace corvana {

// Fixed when the stream is built: the decimation ratio is computed once, not per buffer.
struct CaptureContext {
  std::shared_ptr<std::atomic<bool>> recording_flag;
  std::shared_ptr<WriterSlot> writer_slot;
  Conversion conversion;
};

// Appends one device buffer to the recording. Buffers that arrive after the flag was cleared, once
// the writer has been taken out, or after a write failed, write nothing.
void on_capture_data(const CaptureContext& context, const SampleBuffer& buffer);

// Stream errors are logged only: the recording goes on, and a lost device simply stops the file
// growing until the recording is stopped.
void on_capture_error(const std::string& error);

}  // namespace corvana
