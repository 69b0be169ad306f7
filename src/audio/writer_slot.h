#pragma once

#include <memory>
#include <mutex>

#include "audio/wav_writer.h"

namespace corvana {

// The recording's writer, shared by the capture thread and the data callback. The callback holds
// the lock for one buffer; the capture thread takes the writer out, under the lock, to complete it.
struct WriterSlot {
  std::mutex mutex;
  std::unique_ptr<WavWriter> writer;
};

}  // namespace corvana
