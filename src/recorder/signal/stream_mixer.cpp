#include "recorder/signal/stream_mixer.h"

#include <algorithm>
#include <cmath>

namespace corvana::recorder {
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

bool StreamMixer::stalled(std::size_t side, Clock::time_point now) const {
  const auto since = last_arrival_[side] ? *last_arrival_[side] : started_.value_or(now);
  return now - since > tuning_.stall_wait;
}

std::size_t StreamMixer::already_filled(std::size_t side, std::size_t count, Clock::time_point now) {
  if (silenced_[side] == 0) return 0;
  if (!returned_[side]) returned_[side] = now;
  if (now - *returned_[side] > tuning_.stall_wait) {
    silenced_[side] = 0;
    return 0;
  }
  const std::size_t other = 1 - side;
  if (!last_arrival_[other]) return 0;
  // The other side's newest sample was heard when it arrived, and this side's newest now: this
  // side's samples reach past the other's by what the two have queued beyond that interval.
  const double interval = std::chrono::duration<double>(now - *last_arrival_[other]).count() * tuning_.sample_rate;
  const double beyond = static_cast<double>(queued(side) + count) - static_cast<double>(queued(other)) - interval;
  if (beyond < 1.0) return 0;
  const std::size_t filled = std::min({static_cast<std::size_t>(beyond), silenced_[side], queued(side) + count});
  silenced_[side] -= filled;
  return filled;
}

bool StreamMixer::late(std::size_t side, Clock::time_point now) const {
  if (!last_arrival_[side]) return false;
  // Two pieces' time and a scheduler's hiccup.
  const auto rhythm =
      std::chrono::duration<double>(2.0 * mean_push_[side] / tuning_.sample_rate) + std::chrono::milliseconds(20);
  return now - *last_arrival_[side] > rhythm;
}

void StreamMixer::observe(std::size_t side, std::size_t count, bool trimmed, Clock::time_point now) {
  if (!started_) started_ = now;
  const std::size_t other = 1 - side;
  const bool resumed = !last_arrival_[side] || stalled(side, now);
  if (resumed || stalled(other, now)) {
    // A side that starts or comes back delivers what is heard now; whatever the other side queued
    // meanwhile says nothing about their clocks. The estimate starts over.
    mean_difference_ = 0.0;
    if (!trimmed || !last_arrival_[side]) mean_push_[side] = static_cast<double>(count);
  } else if (last_event_ && !late(side, now) && !late(other, now)) {
    const double elapsed = std::chrono::duration<double, std::milli>(now - *last_event_).count();
    const double weight = 1.0 - std::exp(-elapsed / static_cast<double>(tuning_.smoothing.count()));
    const double difference = static_cast<double>(queued(0)) - static_cast<double>(queued(1));
    mean_difference_ += (difference - mean_difference_) * weight;
    // A side delivering larger pieces waits longer for each to fill: on average it seems half a
    // piece further behind than it is.
    if (!trimmed) mean_push_[side] += (static_cast<double>(count) - mean_push_[side]) / 16.0;
  }
  last_event_ = now;
  last_arrival_[side] = now;
}

void StreamMixer::realign(Clock::time_point now) {
  // Only two running sides say anything about their clocks.
  if (!last_arrival_[0] || !last_arrival_[1] || late(0, now) || late(1, now)) return;
  const double lead = mean_difference_ + (mean_push_[0] - mean_push_[1]) / 2.0;
  if (std::abs(lead) <= tolerance_samples_) return;
  // Back to half the tolerance, not to zero, so that drift costs a few samples at a time rather
  // than one at nearly every push.
  const auto wanted = static_cast<std::size_t>(std::abs(lead) - tolerance_samples_ / 2.0);
  SampleQueue& system = queues_[1];
  if (lead < 0) {
    // The computer's side is ahead: it loses samples.
    const std::size_t dropped = std::min(wanted, system.size());
    system.discard(dropped);
    mean_difference_ += static_cast<double>(dropped);
  } else {
    // The microphone is ahead: the computer's side repeats its last sample, so that the mix keeps
    // every sample of the microphone and runs on its clock.
    const std::size_t padded = std::min(wanted, system.room());
    for (std::size_t i = 0; i < padded; ++i) system.push(last_system_sample_);
    mean_difference_ -= static_cast<double>(padded);
  }
}

}  // namespace corvana::recorder
