// The data callback's cost per second of captured audio, and proof that it never allocates.
//
// One iteration delivers one second of device audio in 20 ms buffers, as the PulseAudio backend
// asks for them, into a writer on /dev/null, so that the figure is conversion plus the writer's
// buffering and system calls, not the disk.

#include <fcntl.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "recorder/capture/capture_callbacks.h"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

// Counting replacements of the global allocation functions. GCC cannot see that these delete
// functions pair with the replaced new and warns when it inlines both.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace corvana::recorder {
namespace {

constexpr std::uint32_t kDeviceRate = 48000;
constexpr std::uint16_t kDeviceChannels = 2;
constexpr std::size_t kFramesPerBuffer = kDeviceRate / 50;  // 20 ms
constexpr int kBuffersPerSecond = 50;

template <typename Sample>
std::vector<Sample> tone_buffer() {
  std::vector<Sample> samples(kFramesPerBuffer * kDeviceChannels);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double value = 0.5 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i / kDeviceChannels) / kDeviceRate);
    if constexpr (std::is_same_v<Sample, float>) {
      samples[i] = static_cast<float>(value);
    } else {
      samples[i] = static_cast<std::int16_t>(value * 32767.0);
    }
  }
  return samples;
}

template <typename Sample>
void BM_DataCallbackPerSecondOfAudio(benchmark::State& state) {
  auto writer = WavWriter::create(base::UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC)),
                                  WavSpec{.channels = 1, .sample_rate = 16000});
  if (!writer) {
    state.SkipWithError(writer.error().c_str());
    return;
  }
  const CaptureContext context{
      .recording_flag = std::make_shared<std::atomic<bool>>(true),
      .writer_slot = std::make_shared<WriterSlot>(),
      .conversion = {.device_channels = kDeviceChannels,
                     .recording_channels = 1,
                     .device_rate = kDeviceRate,
                     .recording_rate = 16000},
      .stream_end = std::make_shared<StreamEnd>(),
  };
  context.writer_slot->writer = std::move(*writer);
  StreamConversion conversion(context.conversion);
  const auto samples = tone_buffer<Sample>();
  const SampleBuffer buffer{std::span<const Sample>(samples)};

  const long allocations_before = g_allocations.load();
  for (auto _ : state) {
    for (int i = 0; i < kBuffersPerSecond; ++i) on_capture_data(context, conversion, buffer);
  }
  const long allocations = g_allocations.load() - allocations_before;
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["audio_seconds"] = static_cast<double>(state.iterations());
  if (allocations != 0) state.SkipWithError("the data callback allocated");
}

// The microphone and the computer's audio, two 48 kHz stereo float streams, through their data
// callbacks and the mixer into one writer: the cost of recording both sides of a call. Compare with
// twice the single stream above, measured in the same run.
void BM_MixedCallbacksPerSecondOfAudio(benchmark::State& state) {
  auto writer = WavWriter::create(base::UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC)),
                                  WavSpec{.channels = 1, .sample_rate = 16000});
  if (!writer) {
    state.SkipWithError(writer.error().c_str());
    return;
  }
  auto slot = std::make_shared<WriterSlot>();
  slot->writer = std::move(*writer);
  slot->mixer = std::make_unique<StreamMixer>();
  const CaptureContext microphone{
      .recording_flag = std::make_shared<std::atomic<bool>>(true),
      .writer_slot = slot,
      .conversion = {.device_channels = kDeviceChannels,
                     .recording_channels = 1,
                     .device_rate = kDeviceRate,
                     .recording_rate = 16000},
      .stream_end = std::make_shared<StreamEnd>(),
  };
  CaptureContext system = microphone;
  system.source = MixSource::System;
  StreamConversion microphone_conversion(microphone.conversion);
  StreamConversion system_conversion(system.conversion);
  const auto samples = tone_buffer<float>();
  const SampleBuffer buffer{std::span<const float>(samples)};

  const long allocations_before = g_allocations.load();
  for (auto _ : state) {
    for (int i = 0; i < kBuffersPerSecond; ++i) {
      on_capture_data(microphone, microphone_conversion, buffer);
      on_capture_data(system, system_conversion, buffer);
    }
  }
  const long allocations = g_allocations.load() - allocations_before;
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["audio_seconds"] = static_cast<double>(state.iterations());
  // Seconds of audio per second of one core's time: 2000 or more is 0.05 % of a core or less.
  state.counters["audio_s_per_cpu_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  if (allocations != 0) state.SkipWithError("the data callbacks or the mixer allocated");
}

// The floor for the row above: the least the path must do for a second of two such streams, read
// every sample of both once and hand the writer on /dev/null the 16 kHz samples they give, in the
// same 20 ms buffers, with nothing converted or mixed.
void BM_ReadAndWriteFloor(benchmark::State& state) {
  auto writer = WavWriter::create(base::UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC)),
                                  WavSpec{.channels = 1, .sample_rate = 16000});
  if (!writer) {
    state.SkipWithError(writer.error().c_str());
    return;
  }
  const auto samples = tone_buffer<float>();
  const std::vector<std::int16_t> mixed(kFramesPerBuffer / 3, 1000);
  for (auto _ : state) {
    for (int i = 0; i < kBuffersPerSecond; ++i) {
      for (int side = 0; side < 2; ++side) {
        // Summed as bits, which the compiler may vectorize: the floor reads, it does not compute.
        std::uint64_t sum = 0;
        for (const float value : samples) sum += std::bit_cast<std::uint32_t>(value);
        benchmark::DoNotOptimize(sum);
      }
      (*writer)->write_samples(mixed);
    }
  }
  state.counters["audio_seconds"] = static_cast<double>(state.iterations());
}

BENCHMARK(BM_ReadAndWriteFloor)
    ->Name("floor:read_2x48kHz_stereo_f32_write_16kHz/1s_audio")
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(false);
BENCHMARK(BM_MixedCallbacksPerSecondOfAudio)
    ->Name("data_callbacks_and_mix/2x48kHz_stereo_f32/1s_audio")
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(false);
BENCHMARK(BM_DataCallbackPerSecondOfAudio<float>)
    ->Name("data_callback/48kHz_stereo_f32/1s_audio")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DataCallbackPerSecondOfAudio<std::int16_t>)
    ->Name("data_callback/48kHz_stereo_i16/1s_audio")
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvana::recorder

BENCHMARK_MAIN();
