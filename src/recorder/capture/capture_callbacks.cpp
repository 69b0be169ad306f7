#include "recorder/capture/capture_callbacks.h"

#include <algorithm>
#include <array>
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
        on_capture_data(context, *conversion, buffer);
      },
      [context, on_error = std::move(on_error)](const std::string& error) { on_error(context, error); });
  if (!stream) return std::unexpected("Failed to build input stream: " + stream.error());
  if (auto started = (*stream)->start(); !started) return std::unexpected("Failed to start stream: " + started.error());
  return std::move(*stream);
}

}  // namespace corvana::recorder
