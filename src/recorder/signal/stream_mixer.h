#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "recorder/signal/sample_blocks.h"
#include "recorder/signal/sample_queue.h"

namespace corvana::recorder {

// The two sides of a call: what the microphone hears and what the computer plays.
enum class MixSource : std::size_t { Microphone = 0, System = 1 };

struct MixerTuning {
  std::uint32_t sample_rate = 16000;
  // How long a side may deliver nothing before it counts as silence. Well above the 20 ms
  // fragments the streams deliver, so that an ordinary late fragment is waited for.
  std::chrono::milliseconds stall_wait{200};
  // How far the two sides may drift apart before samples of the side ahead are dropped.
  std::chrono::milliseconds tolerance{2};
  // Over how long the lead of one side is averaged: long enough to smooth out when each side's
  // fragments happen to arrive, short enough to follow drift and a restarted stream within seconds.
  std::chrono::milliseconds smoothing{2000};
};

// Mixes two streams of one sample rate, captured on devices with clocks of their own, into one.
// Sample n of the mix is the saturated sum of sample n of each side, counted from the start: the
// sides are aligned by their sample counts. Which side is ahead, and by how much, is the
// time-weighted mean difference of what each side has queued; when it passes the tolerance, the
// computer's side drops samples or repeats its last one, which absorbs both a late start and clock
// drift while the mix keeps the microphone's every sample. A side that has delivered nothing for
// stall_wait counts as silence, so it never holds the mix up. When that side then hands over what
// it captured meanwhile (a starved capture thread delivers late but whole), the part whose time the
// mix already filled with its silence is dropped: written a second time, it would lengthen the
// recording by the stall and push everything after it late.
//
// Not thread-safe: the caller serializes push and flush. Allocates only when built.
class StreamMixer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit StreamMixer(const MixerTuning& tuning = {});

  // Queues samples of `source` that arrived at `now` and hands every sample that can now be mixed
  // to `sink`, in order.
  template <typename Sink>
  void push(MixSource source, std::span<const std::int16_t> samples, Clock::time_point now, Sink&& sink);

  // Hands out everything still queued, a missing side counting as silence; for the end.
  template <typename Sink>
  void flush(Sink&& sink) {
    BlockCollector out(sink);
    while (queued(0) > 0 || queued(1) > 0) out(mix_next(queued(0) > 0, queued(1) > 0));
  }

 private:
  static constexpr std::size_t kSides = 2;

  std::size_t queued(std::size_t side) const { return queues_[side].size(); }
  std::int16_t mix_next(bool take_first, bool take_second) {
    std::int32_t sum = 0;
    if (take_first) sum += queues_[0].pop();
    if (take_second) sum += queues_[1].pop();
    if (!take_first) fill_in(0);
    if (!take_second) fill_in(1);
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(sum, -32768, 32767));
  }
  // Mixes while both sides have samples queued, a piece of storage at a time.
  template <typename Out>
  void mix_both(Out& out) {
    while (queued(0) > 0 && queued(1) > 0) {
      const auto first = queues_[0].front();
      const auto second = queues_[1].front();
      const std::size_t count = std::min(first.size(), second.size());
      for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t sum = std::int32_t{first[i]} + std::int32_t{second[i]};
        out(static_cast<std::int16_t>(std::clamp<std::int32_t>(sum, -32768, 32767)));
      }
      queues_[0].discard(count);
      queues_[1].discard(count);
    }
  }
  void fill_in(std::size_t side) {
    ++silenced_[side];
    returned_[side].reset();
  }
  // How many of the samples `side` hands over now (its queue's first, then the new ones') lie in
  // time the mix has already filled with its silence: those that end before the other side's
  // newest sample, reckoned from the moment each side's newest sample arrived. Looked at only for
  // a stall_wait after the side came back, as a late delivery arrives in one burst.
  std::size_t already_filled(std::size_t side, std::size_t count, Clock::time_point now);
  // Updates the lead estimate with the time since the last push. `trimmed`: part of the push was
  // dropped as already filled, so its size says nothing of the side's pieces.
  void observe(std::size_t side, std::size_t count, bool trimmed, Clock::time_point now);
  bool stalled(std::size_t side, Clock::time_point now) const;
  // Later than its pieces' rhythm allows, though not yet stalled: while either side is late, what
  // the other queues meanwhile is that lateness, not a difference of their clocks.
  bool late(std::size_t side, Clock::time_point now) const;
  // Drops or repeats samples of the computer's side when the lead passes the tolerance.
  void realign(Clock::time_point now);

  MixerTuning tuning_;
  std::array<SampleQueue, kSides> queues_;
  std::array<std::optional<Clock::time_point>, kSides> last_arrival_;
  std::array<double, kSides> mean_push_{};
  std::optional<Clock::time_point> last_event_;
  std::optional<Clock::time_point> started_;
  // Samples of the mix each side was silent in since it last ran dry, and when it came back.
  std::array<std::size_t, kSides> silenced_{};
  std::array<std::optional<Clock::time_point>, kSides> returned_;
  std::int16_t last_system_sample_ = 0;
  double mean_difference_ = 0.0;  // first side's queue minus the second's, averaged over time
  double tolerance_samples_;
};

template <typename Sink>
void StreamMixer::push(MixSource source, std::span<const std::int16_t> samples, Clock::time_point now, Sink&& sink) {
  const auto side = static_cast<std::size_t>(source);
  const std::size_t other = 1 - side;
  SampleQueue& queue = queues_[side];
  const std::size_t filled = already_filled(side, samples.size(), now);
  const std::size_t from_queue = std::min(filled, queue.size());
  queue.discard(from_queue);
  samples = samples.subspan(filled - from_queue);
  observe(side, samples.size(), filled > 0, now);
  BlockCollector out(sink);
  if (samples.size() <= queue.room()) {
    queue.push(samples);
  } else {
    for (const std::int16_t sample : samples) {
      // A buffer longer than the queue: the other side is far behind, and its share counts as silence.
      if (queue.room() == 0) out(mix_next(side == 0, side == 1));
      queue.push(sample);
    }
  }
  if (source == MixSource::System && !samples.empty()) last_system_sample_ = samples.back();
  mix_both(out);
  if (stalled(other, now)) {
    while (queue.size() > 0) out(mix_next(side == 0, side == 1));
  }
  realign(now);
  mix_both(out);
}

}  // namespace corvana::recorder
