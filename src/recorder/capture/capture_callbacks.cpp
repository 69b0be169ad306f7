#include "recorder/capture/capture_callbacks.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>

#include "log/logging.h"

namespace corvana::recorder {

namespace {

// The first failed write ends the recording: retrying every sample against a full disk would only
// burn the audio thread while the file stays as it is. Takes blocks, and single samples for the
// silence that fills a gap.
struct SampleWriter {
  WriterSlot& slot;
  WavWriter* writer;

  void operator()(std::span<const std::int16_t> block) const {
    if (slot.write_failure) return;
    if (!writer->write_samples(block)) slot.write_failure = writer->write_failure();
  }
  void operator()(std::int16_t sample) const { (*this)(std::span<const std::int16_t>(&sample, 1)); }
};

SampleWriter sample_writer(WriterSlot& slot, WavWriter* writer) { return SampleWriter{slot, writer}; }

}  // namespace

void on_capture_data(const CaptureContext& context, StreamConversion& conversion, const SampleBuffer& buffer) {
  if (!context.recording_flag->load()) return;
  WriterSlot& slot = *context.writer_slot;
  std::lock_guard lock(slot.mutex);
  WavWriter* writer = slot.writer.get();
  if (writer == nullptr || slot.write_failure) return;
  const auto write = sample_writer(slot, writer);
  BlockPeaks& peaks = slot.peaks[static_cast<std::size_t>(context.source)];
  if (!slot.mixer) {
    const auto measure_and_write = [&](std::span<const std::int16_t> block) {
      for (const std::int16_t sample : block) peaks.add(sample);
      write(block);
    };
    std::visit([&](const auto& samples) { conversion.convert(samples, measure_and_write); }, buffer);
    return;
  }
  // Handed to the mixer in pieces of up to 512 samples, gathered on the stack so that the audio
  // thread never allocates.
  const auto now = StreamMixer::Clock::now();
  std::array<std::int16_t, 512> piece;
  std::size_t filled = 0;
  const auto collect = [&](std::span<const std::int16_t> block) {
    for (const std::int16_t sample : block) peaks.add(sample);
    while (!block.empty()) {
      const std::size_t taken = std::min(block.size(), piece.size() - filled);
      std::copy_n(block.begin(), taken, piece.begin() + static_cast<std::ptrdiff_t>(filled));
      filled += taken;
      block = block.subspan(taken);
      if (filled == piece.size()) {
        slot.mixer->push(context.source, std::span<const std::int16_t>(piece), now, write);
        filled = 0;
      }
    }
  };
  std::visit([&](const auto& samples) { conversion.convert(samples, collect); }, buffer);
  if (filled > 0) slot.mixer->push(context.source, std::span<const std::int16_t>(piece.data(), filled), now, write);
}

void flush_mix(WriterSlot& slot) {
  if (!slot.mixer || !slot.writer || slot.write_failure) return;
  slot.mixer->flush(sample_writer(slot, slot.writer.get()));
}

void write_silence(WriterSlot& slot, std::uint32_t data_bytes) {
  if (!slot.writer) return;
  const auto write = sample_writer(slot, slot.writer.get());
  while (!slot.write_failure && slot.writer->data_bytes() < data_bytes) write(0);
}

void on_capture_error(const CaptureContext& context, const std::string& error) {
  log::recorder().error("Audio stream error: {}", error);
  if (!context.recording_flag->load()) return;
  const auto at = std::chrono::steady_clock::now();
  std::uint32_t data_bytes = 0;
  {
    std::lock_guard lock(context.writer_slot->mutex);
    if (context.writer_slot->writer) data_bytes = context.writer_slot->writer->data_bytes();
  }
  std::lock_guard lock(context.stream_end->mutex);
  if (context.stream_end->error) return;
  context.stream_end->error = error;
  context.stream_end->at = at;
  context.stream_end->data_bytes = data_bytes;
}

namespace {

std::size_t sample_count(const SampleBuffer& buffer) {
  return std::visit([](const auto& samples) { return samples.size(); }, buffer);
}

// A stream that follows a gap may take a while to deliver (a source still waking): the time since
// the gap was filled, less what its first buffer holds, is silence too; slot.mutex held.
void fill_before_first_buffer(const CaptureContext& context, WriterSlot& slot, const SampleBuffer& buffer,
                              std::chrono::steady_clock::time_point now) {
  const StreamArrival& arrival = *context.arrival;
  if (arrival.delivered || !arrival.filled_until) return;
  const Conversion& rates = context.conversion;
  if (rates.device_rate == 0 || rates.device_channels == 0) return;
  const double held = static_cast<double>(sample_count(buffer) / rates.device_channels) / rates.device_rate;
  const double waited = std::chrono::duration<double>(now - *arrival.filled_until).count() - held;
  if (waited <= 0) return;
  const std::uint64_t bytes =
      static_cast<std::uint64_t>(waited * rates.recording_rate) * rates.recording_channels * sizeof(std::int16_t);
  flush_mix(slot);
  write_silence(slot, static_cast<std::uint32_t>(std::min<std::uint64_t>(arrival.data_bytes + bytes,
                                                                         std::numeric_limits<std::uint32_t>::max())));
}

// The stream's data callback: on_capture_data, and for a stream whose arrivals are watched, the
// silence of a late first buffer before it and the arrival's stamp after it.
void on_stream_data(const CaptureContext& context, StreamConversion& conversion, const SampleBuffer& buffer) {
  if (!context.arrival || sample_count(buffer) == 0 || !context.recording_flag->load()) {
    on_capture_data(context, conversion, buffer);
    return;
  }
  WriterSlot& slot = *context.writer_slot;
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(slot.mutex);
    fill_before_first_buffer(context, slot, buffer, now);
  }
  on_capture_data(context, conversion, buffer);
  std::lock_guard lock(slot.mutex);
  if (slot.writer) *context.arrival = {.at = now, .data_bytes = slot.writer->data_bytes(), .delivered = true};
}

}  // namespace

std::expected<std::unique_ptr<InputStream>, std::string> start_capture_stream(
    AudioBackend& audio, const AudioDevice& device, const InputConfig& config, CaptureContext context,
    std::uint32_t recording_rate, std::function<void(const CaptureContext&, const std::string&)> on_error) {
  if (config.format != SampleFormat::I16 && config.format != SampleFormat::F32) {
    return std::unexpected("Unsupported sample format: " + config.format_name);
  }
  context.conversion.device_channels = config.channels;
  context.conversion.device_rate = config.sample_rate;
  context.conversion.recording_rate = recording_rate;
  // The stream's callbacks run one at a time on its own thread, so its conversion needs no lock.
  auto stream = audio.build_input_stream(
      device, config,
      [context, conversion = std::make_shared<StreamConversion>(context.conversion)](const SampleBuffer& buffer) {
        on_stream_data(context, *conversion, buffer);
      },
      [context, on_error = std::move(on_error)](const std::string& error) { on_error(context, error); });
  if (!stream) return std::unexpected("Failed to build input stream: " + stream.error());
  if (auto started = (*stream)->start(); !started) return std::unexpected("Failed to start stream: " + started.error());
  return std::move(*stream);
}

}  // namespace corvana::recorder
