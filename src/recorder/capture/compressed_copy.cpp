/*
 * Compresses a recording on a second thread while it is being made. start() creates the output
 * file, has the factory wrap it in an encoder and launches run(); take() then queues samples under
 * the mutex, and run() moves them out in pieces and encodes with the lock released. finish()
 * raises a flag, joins the thread and reports whether the file was completed. A failure on either
 * side ends in drop(), which deletes the file.
 */
#include "recorder/capture/compressed_copy.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "base/path_text.h"
#include "base/try.h"
#include "log/logging.h"

namespace corvana::recorder {
namespace {

namespace fs = std::filesystem;

// The audio callback never wakes the encoder, which would cost it a system call per buffer: the
// encoder looks on its own, and a tenth of a second is well inside a page's second.
constexpr auto kLook = std::chrono::milliseconds(100);
// How much the encoder takes at a time, leaving the queue to the callback meanwhile.
constexpr std::size_t kPieceSamples = 4096;
constexpr std::chrono::seconds kQueueLength{10};

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

}  // namespace

std::shared_ptr<CompressedCopy> CompressedCopy::start(const fs::path& recording, std::size_t queue_samples,
                                                      const EncoderFactory& make_encoder) {
  const fs::path path = compressed_copy_path(recording);
  const auto refuse = [&](const std::string& why) {
    log::recorder().error("Compressed copy not made: {}", why);
    return nullptr;
  };
  // O_EXCL below fails on a path that exists, so a leftover copy has to go first.
  remove_quietly(path);
  base::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!file) return refuse(std::system_category().message(errno));
  auto encoder = make_encoder(std::move(file));
  if (!encoder) {
    remove_quietly(path);
    return refuse(encoder.error());
  }
  std::shared_ptr<CompressedCopy> copy(new CompressedCopy(path, queue_samples, std::move(*encoder)));
  try {
    copy->thread_ = std::thread([raw = copy.get()] { raw->run(); });
  } catch (const std::system_error& error) {
    // The encoder was handed the file, so it is let go before the path is removed. With no thread
    // to join, the destructor then skips finish().
    copy->encoder_.reset();
    remove_quietly(path);
    return refuse(error.what());
  }
  return copy;
}

std::shared_ptr<CompressedCopy> CompressedCopy::start_opus(const fs::path& recording, std::uint32_t sample_rate,
                                                           std::uint16_t channels) {
  // At 16000 Hz and one channel this gives 16000 * 1 * 10 = 160000 samples.
  const auto queue_samples = static_cast<std::size_t>(sample_rate) * channels * kQueueLength.count();
  return start(
      recording, queue_samples, [&](base::UniqueFd file) -> std::expected<std::unique_ptr<SampleEncoder>, std::string> {
        CORVANA_TRY(auto writer,
                    OpusWriter::create(std::move(file), OpusSpec{.sample_rate = sample_rate, .channels = channels}));
        return writer;
      });
}

CompressedCopy::CompressedCopy(fs::path path, std::size_t queue_samples, std::unique_ptr<SampleEncoder> encoder)
    : path_(std::move(path)), encoder_(std::move(encoder)), queue_(queue_samples) {}

CompressedCopy::~CompressedCopy() {
  if (thread_.joinable()) finish();
}

void CompressedCopy::take(std::span<const std::uint8_t> pcm) {
  const std::size_t samples = pcm.size() / 2;
  std::lock_guard lock(mutex_);
  if (failure_ || finishing_) return;
  // A copy with a gap would no longer be the recording: it is given up instead.
  if (queue_.room() < samples) {
    failure_ = "The encoder fell behind the recording";
    return;
  }
  for (std::size_t i = 0; i < samples; ++i) {
    // Low byte first: 0x34, 0x12 becomes 0x1234. An odd trailing byte is ignored.
    queue_.push(static_cast<std::int16_t>(static_cast<std::uint16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8))));
  }
}

bool CompressedCopy::finish() {
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  // Read without the lock: the join puts the thread's last write before it. A second call skips
  // the join and returns the same result.
  return complete_;
}

void CompressedCopy::run() {
  std::vector<std::int16_t> piece;
  piece.reserve(kPieceSamples);
  std::optional<std::string> failure;
  for (;;) {
    bool last = false;
    {
      std::unique_lock lock(mutex_);
      // take() does not notify, so new samples are found when the wait times out; only finish()
      // cuts it short. An empty queue after the timeout yields an empty piece.
      if (queue_.size() == 0) wake_.wait_for(lock, kLook, [this] { return finishing_ || failure_.has_value(); });
      if (failure_) {
        failure = failure_;
        break;
      }
      piece.clear();
      const std::size_t count = std::min(queue_.size(), kPieceSamples);
      for (std::size_t i = 0; i < count; ++i) piece.push_back(queue_.pop());
      // Decided under the lock: once finishing_ is set take() adds nothing, so an empty queue
      // stays empty. With 10000 samples left, the pieces are 4096, 4096 and 1808, and the third is
      // the last.
      last = finishing_ && queue_.size() == 0;
    }
    if (auto written = encoder_->write(piece); !written) {
      failure = written.error();
      break;
    }
    if (last) {
      if (auto completed = encoder_->complete(); !completed) {
        failure = completed.error();
        break;
      }
      complete_ = true;
      log::recorder().info("Compressed copy finalized: {}", base::path_text(path_));
      return;
    }
  }
  {
    std::lock_guard lock(mutex_);
    // Makes take() return early from now on, as nothing empties the queue any more.
    failure_ = failure;
  }
  drop(*failure);
}

void CompressedCopy::drop(const std::string& why) {
  encoder_.reset();
  remove_quietly(path_);
  log::recorder().error("Compressed copy dropped: {}", why);
}

}  // namespace corvana::recorder
