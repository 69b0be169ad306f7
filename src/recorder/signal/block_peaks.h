#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace corvana::recorder {

// What one source's meter measured between two looks.
struct PeakReading {
  std::size_t blocks = 0;    // blocks completed
  std::int32_t loudest = 0;  // the highest block peak among them, as a sample magnitude (0 to 32768)
  bool operator==(const PeakReading&) const = default;
};

// The peak of every 50 ms block of one source's recording samples: the samples the file receives,
// so the meter shows what is recorded. Fed by the data callback under the writer slot's lock, read
// by the capture thread under the same lock; it allocates nothing and costs a compare per sample.
class BlockPeaks {
 public:
  static constexpr std::uint32_t kBlocksPerSecond = 20;

  // `samples_per_second` counts every channel's samples; the recording's rate by default.
  explicit BlockPeaks(std::uint32_t samples_per_second = 16000)
      : block_size_(std::max<std::uint32_t>(samples_per_second / kBlocksPerSecond, 1)) {}

  void add(std::int16_t sample) {
    const std::int32_t magnitude = sample < 0 ? -static_cast<std::int32_t>(sample) : sample;
    peak_ = std::max(peak_, magnitude);
    if (++filled_ < block_size_) return;
    reading_.loudest = std::max(reading_.loudest, peak_);
    ++reading_.blocks;
    peak_ = 0;
    filled_ = 0;
  }

  // The blocks completed since the last take; a block still filling waits for the next.
  PeakReading take() { return std::exchange(reading_, PeakReading{}); }

 private:
  std::uint32_t block_size_;
  std::uint32_t filled_ = 0;
  std::int32_t peak_ = 0;
  PeakReading reading_;
};

}  // namespace corvana::recorder
