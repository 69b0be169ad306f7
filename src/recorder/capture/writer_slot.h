#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "recorder/signal/block_peaks.h"
#include "recorder/signal/stream_mixer.h"
#include "recorder/signal/wav_writer.h"

namespace corvana::recorder {

// The recording's writer, shared by the capture thread and the data callback. The callback holds
// the lock for one buffer; the capture thread takes the writer out, under the lock, to complete it.
struct WriterSlot {
  std::mutex mutex;
  std::unique_ptr<WavWriter> writer;
  // Set by the first write that failed: the file stays as it was then, no later buffer is written,
  // and the capture thread ends the recording with this as its reason.
  std::optional<std::string> write_failure;
  // Set when the recording holds the computer's audio too: both streams pass through it.
  std::unique_ptr<StreamMixer> mixer;
  // Each source's meter, indexed by MixSource; a recording of the microphone alone feeds the first.
  std::array<BlockPeaks, 2> peaks;
};

}  // namespace corvana::recorder
