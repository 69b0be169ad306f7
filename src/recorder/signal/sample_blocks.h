#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace corvana::recorder {

// Hands a block of samples to a sink that takes blocks, or sample by sample to one that does not.
template <typename Sink>
void hand_on(Sink& sink, std::span<const std::int16_t> block) {
  if constexpr (std::is_invocable_v<Sink&, std::span<const std::int16_t>>) {
    sink(block);
  } else {
    for (const std::int16_t sample : block) sink(sample);
  }
}

// Gathers samples produced one at a time into a block on its owner's stack and hands them on a
// block at a time, the rest when it goes: the file's writer then copies blocks, not samples, and
// nothing is called per sample but inline code.
template <typename Sink>
class BlockCollector {
 public:
  explicit BlockCollector(Sink& sink) : sink_(sink) {}
  BlockCollector(const BlockCollector&) = delete;
  BlockCollector& operator=(const BlockCollector&) = delete;
  ~BlockCollector() { flush(); }

  void operator()(std::int16_t sample) {
    block_[filled_++] = sample;
    if (filled_ == block_.size()) flush();
  }

  void flush() {
    if (filled_ > 0) hand_on(sink_, std::span<const std::int16_t>(block_.data(), filled_));
    filled_ = 0;
  }

 private:
  Sink& sink_;
  std::array<std::int16_t, 256> block_;
  std::size_t filled_ = 0;
};

}  // namespace corvana::recorder
