#include "recorder/signal/stream_mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "support/case_names.h"

namespace corvana::recorder {
namespace {

using Clock = StreamMixer::Clock;
using std::chrono::milliseconds;

constexpr double kRate = 16000.0;
constexpr std::int16_t kMicrophoneClick = 1024;  // bits of their own, told apart in a sum
constexpr std::int16_t kSystemClick = 2048;
constexpr int kClickLength = 16;

// One simulated device, as the mixer sees it after conversion to 16 kHz: a device clocked at
// 48,004.8 Hz and decimated by the nominal 48,000/16,000 delivers 16,001.6 samples a second.
// Every whole second of real time it carries a click; pieces of `piece` samples arrive once they
// are complete. Between `stall_from` and `stall_until` (seconds) it delivers nothing and loses what
// it would have captured, as a stalled device does.
struct SimulatedSide {
  double rate = kRate;
  double starts_at = 0.0;  // seconds of real time
  std::size_t piece = 320;
  double stall_from = -1.0;
  double stall_until = -1.0;
  // Between `late_from` and `late_until` it delivers nothing but loses nothing: what it captured
  // meanwhile arrives with its first piece after late_until, at once, as a starved capture thread
  // hands it over.
  double late_from = -1.0;
  double late_until = -1.0;
  bool late_in_pieces = false;  // the held pieces arrive as they were cut, else as one buffer
  std::int16_t click = 0;

  std::size_t next = 0;  // index of the next sample captured
  std::vector<std::int16_t> samples{};

  double arrival_of_next_piece() const { return starts_at + static_cast<double>(next + piece) / rate; }

  // The index of the first sample captured at or after real time `t`.
  std::size_t index_at(double t) const { return static_cast<std::size_t>(std::ceil((t - starts_at) * rate)); }

  const std::vector<std::int16_t>& take_piece() {
    samples.assign(piece, 0);
    const auto second = static_cast<std::size_t>(std::ceil(starts_at + static_cast<double>(next) / rate));
    for (std::size_t s = second == 0 ? 0 : second - 1; s <= second + 1; ++s) {
      const std::size_t first = index_at(static_cast<double>(s));
      for (std::size_t i = first; i < first + kClickLength; ++i) {
        if (i >= next && i < next + piece) samples[i - next] = click;
      }
    }
    next += piece;
    return samples;
  }

  bool stalled_at(double t) const { return t >= stall_from && t < stall_until; }
  bool late_at(double t) const { return t >= late_from && t < late_until; }
  // When the piece complete at `t` reaches the mixer: with the first piece after the late span.
  double delivery_of(double t) const { return late_at(t) ? late_until + static_cast<double>(piece) / rate : t; }
};

// Where the clicks of each side start in the mix, found as the mix is handed out.
struct ClickFinder {
  std::size_t position = 0;
  std::int16_t previous = 0;
  std::vector<std::size_t> microphone;
  std::vector<std::size_t> system;

  void operator()(std::int16_t sample) {
    if ((sample & kMicrophoneClick) != 0 && (previous & kMicrophoneClick) == 0) microphone.push_back(position);
    if ((sample & kSystemClick) != 0 && (previous & kSystemClick) == 0) system.push_back(position);
    previous = sample;
    ++position;
  }
};

struct Simulation {
  SimulatedSide microphone{.click = kMicrophoneClick};
  SimulatedSide system{.click = kSystemClick};
  double seconds = 10.0;
  ClickFinder mixed;

  void run(const MixerTuning& tuning = {}) {
    StreamMixer mixer(tuning);
    const Clock::time_point origin{};
    const auto at = [&](double t) {
      return origin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t));
    };
    const auto sink = [this](std::int16_t sample) { mixed(sample); };
    // Pieces captured late wait here until their side delivers them.
    std::vector<std::int16_t> held_microphone;
    std::vector<std::int16_t> held_system;
    const auto deliver = [&](SimulatedSide& side, std::vector<std::int16_t>& held, double t) {
      const auto source = &side == &microphone ? MixSource::Microphone : MixSource::System;
      if (side.late_in_pieces) {
        for (std::size_t done = 0; done < held.size(); done += side.piece) {
          mixer.push(source, std::span<const std::int16_t>(held).subspan(done, side.piece), at(t), sink);
        }
      } else {
        mixer.push(source, held, at(t), sink);
      }
      held.clear();
    };
    for (;;) {
      SimulatedSide& side = microphone.delivery_of(microphone.arrival_of_next_piece()) <=
                                    system.delivery_of(system.arrival_of_next_piece())
                                ? microphone
                                : system;
      auto& held = &side == &microphone ? held_microphone : held_system;
      const double t = side.arrival_of_next_piece();
      if (t > seconds) break;
      const auto& piece = side.take_piece();
      if (side.stalled_at(t)) continue;
      if (side.late_at(t)) {
        held.insert(held.end(), piece.begin(), piece.end());
        continue;
      }
      // What was held comes with the first piece on time, its newest sample as fresh as that piece's.
      if (!held.empty()) deliver(side, held, t);
      mixer.push(&side == &microphone ? MixSource::Microphone : MixSource::System, piece, at(t), sink);
    }
    mixer.flush(sink);
  }

  const std::vector<std::size_t>& clicks(std::int16_t which) const {
    return which == kMicrophoneClick ? mixed.microphone : mixed.system;
  }
};

// The distance in seconds from each microphone click to the nearest system click.
std::vector<double> click_offsets(const Simulation& simulation) {
  const auto system = simulation.clicks(kSystemClick);
  std::vector<double> offsets;
  for (const std::size_t position : simulation.clicks(kMicrophoneClick)) {
    const auto after = std::ranges::lower_bound(system, position);
    double nearest = 1e9;
    if (after != system.end()) nearest = static_cast<double>(*after - position);
    if (after != system.begin()) nearest = std::min(nearest, static_cast<double>(position - *(after - 1)));
    offsets.push_back(nearest / kRate);
  }
  return offsets;
}

struct AlignmentCase {
  const char* description;
  double system_rate;
  double system_starts_at;
  std::size_t system_piece;
  double seconds;
  // Clicks before this time are not judged: the mixer is still finding the lead.
  double settled_after;
};

class MixerAlignment : public ::testing::TestWithParam<AlignmentCase> {};

TEST_P(MixerAlignment, ClicksPlayedIntoBothSidesAtOnceLandWithin20ms) {
  const AlignmentCase& c = GetParam();
  Simulation simulation;
  simulation.system.rate = c.system_rate;
  simulation.system.starts_at = c.system_starts_at;
  simulation.system.piece = c.system_piece;
  simulation.seconds = c.seconds;
  simulation.run();

  const auto offsets = click_offsets(simulation);
  const auto whole_seconds = static_cast<std::size_t>(c.seconds);
  ASSERT_GE(offsets.size(), whole_seconds - 1) << "every click of the microphone is in the mix";
  ASSERT_LE(offsets.size(), whole_seconds + 1);
  double worst = 0.0;
  for (std::size_t second = 0; second < offsets.size(); ++second) {
    if (static_cast<double>(second) >= c.settled_after) worst = std::max(worst, offsets[second]);
  }
  EXPECT_LE(worst, 0.020) << c.description;
  const double mixed_seconds = static_cast<double>(simulation.mixed.position) / kRate;
  EXPECT_NEAR(mixed_seconds, c.seconds, 0.3) << "the mix runs on the microphone's clock";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MixerAlignment,
    ::testing::Values(AlignmentCase{"same clock same start", kRate, 0.0, 320, 20.0, 0.0},
                      AlignmentCase{"same clock pieces of another size", kRate, 0.0, 1024, 20.0, 0.0},
                      AlignmentCase{"system side starts 150 ms late", kRate, 0.15, 320, 30.0, 10.0},
                      AlignmentCase{"system device 100 ppm fast for 2 hours", 48004.8 / 3.0, 0.0, 320, 7200.0, 0.0},
                      AlignmentCase{"system device 100 ppm slow for 2 hours", 47995.2 / 3.0, 0.0, 320, 7200.0, 0.0}),
    DescriptionName{});

struct SaturationCase {
  const char* description;
  std::int16_t microphone;
  std::int16_t system;
  std::int16_t mixed;
};

class MixerSaturation : public ::testing::TestWithParam<SaturationCase> {};

TEST_P(MixerSaturation, SumsWithoutWrappingAround) {
  StreamMixer mixer;
  const Clock::time_point now{};
  std::vector<std::int16_t> mixed;
  const auto sink = [&](std::int16_t sample) { mixed.push_back(sample); };
  const std::vector<std::int16_t> microphone(4, GetParam().microphone);
  const std::vector<std::int16_t> system(4, GetParam().system);
  mixer.push(MixSource::Microphone, microphone, now, sink);
  EXPECT_TRUE(mixed.empty()) << "the microphone waits for the other side";
  mixer.push(MixSource::System, system, now, sink);
  EXPECT_EQ(mixed, std::vector<std::int16_t>(4, GetParam().mixed));
}

INSTANTIATE_TEST_SUITE_P(Cases, MixerSaturation,
                         ::testing::Values(SaturationCase{"plain sum", 1000, -300, 700},
                                           SaturationCase{"loud positive", 30000, 30000, 32767},
                                           SaturationCase{"loud negative", -30000, -30000, -32768},
                                           SaturationCase{"extremes", 32767, 32767, 32767},
                                           SaturationCase{"lowest", -32768, -32768, -32768},
                                           SaturationCase{"opposite extremes", 32767, -32768, -1}),
                         DescriptionName{});

struct StallCase {
  const char* description;
  double stall_from;
  double stall_until;
  bool microphone_stalls;
};

class MixerStall : public ::testing::TestWithParam<StallCase> {};

TEST_P(MixerStall, AStalledSideCountsAsSilenceAfterABoundedWait) {
  const StallCase& c = GetParam();
  Simulation simulation;
  simulation.seconds = 30.0;
  SimulatedSide& stalling = c.microphone_stalls ? simulation.microphone : simulation.system;
  stalling.stall_from = c.stall_from;
  stalling.stall_until = c.stall_until;
  simulation.run();

  const auto running = c.microphone_stalls ? simulation.clicks(kSystemClick) : simulation.clicks(kMicrophoneClick);
  EXPECT_GE(running.size(), 29u) << "the running side's clicks are all in the mix";
  const auto offsets = click_offsets(simulation);
  // Clicks the stalled side did deliver still line up, once the mixer has found the lead again.
  for (std::size_t second = 0; second < offsets.size(); ++second) {
    const auto t = static_cast<double>(second);
    const bool judged = t < c.stall_from || t > c.stall_until + 10.0;
    if (judged && (t < c.stall_from || c.stall_until < simulation.seconds)) {
      EXPECT_LE(offsets[second], 0.020) << "click " << second;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MixerStall,
                         ::testing::Values(StallCase{"system never delivers", 0.0, 1e9, false},
                                           StallCase{"system stalls for 8 s", 5.0, 13.0, false},
                                           StallCase{"microphone stalls for 8 s", 5.0, 13.0, true}),
                         DescriptionName{});

struct LateCase {
  const char* description;
  bool microphone_late;
  bool system_late;
  bool in_pieces;
};

class MixerLateDelivery : public ::testing::TestWithParam<LateCase> {};

// A side that hands over 300 ms at once, after the mix has gone on without it for longer than the
// stall wait: the mix holds as many samples as the time it covers, and every click lies where it
// was captured. The late side's click within the late span may be gone, as its time was already
// written, but none after it.
TEST_P(MixerLateDelivery, KeepsTheTimelineExact) {
  const LateCase& c = GetParam();
  Simulation simulation;
  simulation.seconds = 20.0;
  for (SimulatedSide* side : {&simulation.microphone, &simulation.system}) {
    const bool late = side == &simulation.microphone ? c.microphone_late : c.system_late;
    if (!late) continue;
    // The pieces complete from 5.01 s to 5.31 s, the click at 5 s among them, come at 5.32 s.
    side->late_from = 5.01;
    side->late_until = 5.31;
    side->late_in_pieces = c.in_pieces;
  }
  simulation.run();

  // The flush hands out at most a piece past the end.
  EXPECT_NEAR(static_cast<double>(simulation.mixed.position), simulation.seconds * kRate, 320.0)
      << "no sample added or lost";
  for (const std::int16_t click : {kMicrophoneClick, kSystemClick}) {
    const bool late = click == kMicrophoneClick ? c.microphone_late : c.system_late;
    std::vector<std::size_t> expected;
    for (std::size_t second = 0; second < 20; ++second) {
      if (!late || second != 5) expected.push_back(second * 16000);
    }
    auto found = simulation.clicks(click);
    if (late) std::erase(found, 5 * 16000);
    EXPECT_EQ(found, expected) << (click == kMicrophoneClick ? "microphone" : "system");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MixerLateDelivery,
                         ::testing::Values(LateCase{"microphone late", true, false, false},
                                           LateCase{"microphone late in pieces", true, false, true},
                                           LateCase{"system late", false, true, false},
                                           LateCase{"system late in pieces", false, true, true},
                                           LateCase{"both late", true, true, false},
                                           LateCase{"both late in pieces", true, true, true}),
                         DescriptionName{});

TEST(MixerStall, TheMixWaitsNoLongerThanTheStallWaitForASilentSide) {
  StreamMixer mixer(MixerTuning{.stall_wait = milliseconds(200)});
  std::vector<std::int16_t> mixed;
  const auto sink = [&](std::int16_t sample) { mixed.push_back(sample); };
  const std::vector<std::int16_t> piece(320, 5);
  const Clock::time_point start{};
  for (int i = 0; i <= 10; ++i) mixer.push(MixSource::Microphone, piece, start + milliseconds(20 * i), sink);
  EXPECT_TRUE(mixed.empty()) << "200 ms are waited for";
  mixer.push(MixSource::Microphone, piece, start + milliseconds(220), sink);
  EXPECT_EQ(mixed, std::vector<std::int16_t>(12 * 320, 5)) << "then the microphone goes on alone";
}

TEST(MixerFlush, HandsOutWhatIsQueuedWithTheMissingSideSilent) {
  StreamMixer mixer;
  std::vector<std::int16_t> mixed;
  const auto sink = [&](std::int16_t sample) { mixed.push_back(sample); };
  const Clock::time_point now{};
  mixer.push(MixSource::Microphone, std::vector<std::int16_t>{1, 2, 3, 4}, now, sink);
  mixer.push(MixSource::System, std::vector<std::int16_t>{10, 20}, now, sink);
  EXPECT_EQ(mixed, (std::vector<std::int16_t>{11, 22}));
  mixer.flush(sink);
  EXPECT_EQ(mixed, (std::vector<std::int16_t>{11, 22, 3, 4}));
  mixer.flush(sink);
  EXPECT_EQ(mixed.size(), 4u);
}

}  // namespace
}  // namespace corvana::recorder
