#include "audio/stream_mixer.h"

#include <algorithm>
#include <cmath>

namespace corvana {
namespace {

double samples_in(std::chrono::milliseconds span, std::uint32_t rate) {
  return static_cast<double>(span.count()) * rate / 1000.0;
}

// Sized for the longest wait plus generous buffers, so that queues only fill when a side is stalled.
std::size_t queue_capacity(const MixerTuning& tuning) {
  return static_cast<std::size_t>(samples_in(tuning.stall_wait, tuning.sample_rate)) + tuning.sample_rate;
}

}  // namespace

StreamMixer::StreamMixer(const MixerTuning& tuning)
    : tuning_(tuning),
      queues_{SampleQueue(queue_capacity(tuning)), SampleQueue(queue_capacity(tuning))},
      tolerance_samples_(samples_in(tuning.tolerance, tuning.sample_rate)) {}

std::int16_t StreamMixer::mix_next(bool take_first, bool take_second) {
  std::int32_t sum = 0;
  if (take_first) sum += queues_[0].pop();
  if (take_second) sum += queues_[1].pop();
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(sum, -32768, 32767));
}

bool StreamMixer::stalled(std::size_t side, Clock::time_point now) const {
  const auto since = last_arrival_[side] ? *last_arrival_[side] : started_.value_or(now);
  return now - since > tuning_.stall_wait;
}

void StreamMixer::observe(std::size_t side, std::size_t count, Clock::time_point now) {
  if (!started_) started_ = now;
  const std::size_t other = 1 - side;
  const bool resumed = !last_arrival_[side] || stalled(side, now);
  if (resumed || stalled(other, now)) {
    // A side that starts or comes back delivers what is heard now; whatever the other side queued
    // meanwhile says nothing about their clocks. The estimate starts over.
    mean_difference_ = 0.0;
    mean_push_[side] = static_cast<double>(count);
  } else if (last_event_) {
    const double elapsed = std::chrono::duration<double, std::milli>(now - *last_event_).count();
    const double weight = 1.0 - std::exp(-elapsed / static_cast<double>(tuning_.smoothing.count()));
    const double difference = static_cast<double>(queued(0)) - static_cast<double>(queued(1));
    mean_difference_ += (difference - mean_difference_) * weight;
    // A side delivering larger pieces holds, on average, half a piece more queued than its lead.
    mean_push_[side] += (static_cast<double>(count) - mean_push_[side]) / 16.0;
  }
  last_event_ = now;
  last_arrival_[side] = now;
}

void StreamMixer::drop_lead() {
  const double lead = mean_difference_ - (mean_push_[0] - mean_push_[1]) / 2.0;
  if (std::abs(lead) <= tolerance_samples_) return;
  // Drops back to half the tolerance, not to zero, so that a side drifting ahead loses a few
  // samples at a time rather than one sample at nearly every push.
  const std::size_t ahead = lead > 0 ? 0 : 1;
  const auto wanted = static_cast<std::size_t>(std::abs(lead) - tolerance_samples_ / 2.0);
  const std::size_t dropped = std::min(wanted, queued(ahead));
  queues_[ahead].discard(dropped);
  mean_difference_ += ahead == 0 ? -static_cast<double>(dropped) : static_cast<double>(dropped);
}

}  // namespace corvana
