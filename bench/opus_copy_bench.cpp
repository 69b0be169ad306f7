// What the recording's compressed copy costs: one second of 16 kHz mono audio through the Opus
// writer (libopusenc: resampling to 48 kHz, encoding speech at 24 kbit/s, Ogg pages) into a file on
// /dev/null, beside the floor of the same second through the WAV writer alone, in the same run.
// The encoder runs on a thread of its own, so the figure is what recording takes of one core, not
// what the audio callback waits.

#include <fcntl.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "recorder/signal/opus_writer.h"
#include "recorder/signal/wav_writer.h"

namespace corvana::recorder {
namespace {

constexpr std::size_t kRate = 16000;
// As the WAV writer hands its buffer on.
constexpr std::size_t kPiece = 4096;

// A voice-like mix: a few harmonics of a gliding pitch under a little noise, so that the encoder
// works as it would on speech rather than on a pure tone or silence.
std::vector<std::int16_t> speech_like_second() {
  std::vector<std::int16_t> samples(kRate);
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 600.0);
  double phase = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double pitch = 140.0 + 40.0 * std::sin(2.0 * M_PI * 3.0 * double(i) / kRate);
    phase += 2.0 * M_PI * pitch / kRate;
    double value = 0;
    for (int harmonic = 1; harmonic <= 8; ++harmonic) value += std::sin(harmonic * phase) / harmonic;
    samples[i] = static_cast<std::int16_t>(std::clamp(5000.0 * value + noise(random), -32768.0, 32767.0));
  }
  return samples;
}

base::UniqueFd dev_null() { return base::UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC)); }

void BM_OpusCopyPerSecondOfAudio(benchmark::State& state) {
  auto writer = OpusWriter::create(dev_null(), {});
  if (!writer) {
    state.SkipWithError(writer.error().c_str());
    return;
  }
  const auto second = speech_like_second();
  for (auto _ : state) {
    for (std::size_t at = 0; at < second.size(); at += kPiece) {
      const auto written = (*writer)->write(std::span(second.data() + at, std::min(kPiece, second.size() - at)));
      if (!written) state.SkipWithError(written.error().c_str());
    }
  }
  state.counters["audio_s_per_cpu_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_WavFloorPerSecondOfAudio(benchmark::State& state) {
  auto writer = WavWriter::create(dev_null(), {});
  if (!writer) {
    state.SkipWithError(writer.error().c_str());
    return;
  }
  const auto second = speech_like_second();
  for (auto _ : state) {
    for (const std::int16_t sample : second) benchmark::DoNotOptimize((*writer)->write_sample(sample));
  }
  state.counters["audio_s_per_cpu_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_WavFloorPerSecondOfAudio)->Name("wav_writer/16kHz_mono/1s_audio")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpusCopyPerSecondOfAudio)->Name("opus_copy/16kHz_mono_24kbps/1s_audio")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvana::recorder

BENCHMARK_MAIN();
