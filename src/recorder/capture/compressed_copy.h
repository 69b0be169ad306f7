#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "recorder/recording_names.h"
#include "recorder/signal/opus_writer.h"
#include "recorder/signal/pcm_tap.h"
#include "recorder/signal/sample_queue.h"

namespace corvana::recorder {

// The recording compressed while it is made, on a thread of its own: the audio callback only
// queues what the WAV writer has put on disk, and encoding never holds it up. The copy is derived
// and expendable: any failure (the file, the encoder, a queue the encoder could not keep up with)
// is logged, the copy's file is removed and the recording goes on untouched.
class CompressedCopy final : public PcmTap {
 public:
  using EncoderFactory = std::function<std::expected<std::unique_ptr<SampleEncoder>, std::string>(base::UniqueFd)>;

  // Creates the copy's file for `recording`, replacing a stale one (its recording is gone: the
  // WAV's name was just taken exclusively), and starts the encoding thread. Nothing when either
  // fails, which is logged.
  // `queue_samples` bounds how far the encoder may fall behind.
  static std::shared_ptr<CompressedCopy> start(const std::filesystem::path& recording, std::size_t queue_samples,
                                               const EncoderFactory& make_encoder);
  // The Opus encoder of the recorder's format.
  static std::shared_ptr<CompressedCopy> start_opus(const std::filesystem::path& recording, std::uint32_t sample_rate,
                                                    std::uint16_t channels);

  CompressedCopy(const CompressedCopy&) = delete;
  CompressedCopy& operator=(const CompressedCopy&) = delete;
  ~CompressedCopy() override;

  void take(std::span<const std::uint8_t> pcm) override;

  // Encodes what is queued, completes the file and ends the thread; true when the copy is complete.
  // Call once the writer has put its last sample on disk.
  bool finish();

  const std::filesystem::path& path() const { return path_; }

 private:
  CompressedCopy(std::filesystem::path path, std::size_t queue_samples, std::unique_ptr<SampleEncoder> encoder);

  void run();
  void drop(const std::string& why);

  std::filesystem::path path_;
  std::unique_ptr<SampleEncoder> encoder_;  // the thread's alone
  std::mutex mutex_;
  std::condition_variable wake_;
  SampleQueue queue_;
  bool finishing_ = false;
  std::optional<std::string> failure_;
  bool complete_ = false;
  std::thread thread_;
};

}  // namespace corvana::recorder
