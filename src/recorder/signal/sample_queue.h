#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvana::recorder {

// A first-in first-out queue of samples in storage allocated once, so that the audio threads that
// fill and empty it never allocate.
class SampleQueue {
 public:
  explicit SampleQueue(std::size_t capacity) : storage_(capacity) {}

  std::size_t size() const { return size_; }
  std::size_t room() const { return storage_.size() - size_; }

  // The caller checks room() first.
  void push(std::int16_t sample) {
    std::size_t tail = head_ + size_;
    if (tail >= storage_.size()) tail -= storage_.size();
    storage_[tail] = sample;
    ++size_;
  }

  // The caller checks room() first.
  void push(std::span<const std::int16_t> samples) {
    std::size_t tail = head_ + size_;
    if (tail >= storage_.size()) tail -= storage_.size();
    const std::size_t first = std::min(samples.size(), storage_.size() - tail);
    std::copy_n(samples.begin(), first, storage_.begin() + static_cast<std::ptrdiff_t>(tail));
    std::copy(samples.begin() + static_cast<std::ptrdiff_t>(first), samples.end(), storage_.begin());
    size_ += samples.size();
  }

  // The oldest samples that lie in one piece of the storage: all of them, or those before it wraps.
  std::span<const std::int16_t> front() const {
    return std::span<const std::int16_t>(storage_).subspan(head_, std::min(size_, storage_.size() - head_));
  }

  // The caller checks size() first.
  std::int16_t pop() {
    const std::int16_t sample = storage_[head_];
    if (++head_ == storage_.size()) head_ = 0;
    --size_;
    return sample;
  }

  void discard(std::size_t count) {
    head_ = (head_ + count) % storage_.size();
    size_ -= count;
  }

 private:
  std::vector<std::int16_t> storage_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

}  // namespace corvana::recorder
