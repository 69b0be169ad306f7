/*
 * Wraps the FLAC encoder with an output file, progress in whole percents and one prefix for all
 * error texts. The output is created first, filled through its descriptor, closed, measured and
 * only then released to the caller.
 */
#include "handoff/compressed_recording.h"

#include <algorithm>
#include <system_error>

#include "handoff/flac_encoder.h"
#include "handoff/prepared_output.h"

namespace corvana::handoff {
namespace {

constexpr std::string_view kFailurePrefix = "Failed to prepare recording: ";

std::string failure(std::string_view what) { return std::string(kFailurePrefix) + std::string(what); }

}  // namespace

std::expected<CompressedRecording, std::string> compress_recording(const std::filesystem::path& wav_path,
                                                                   const std::filesystem::path& folder,
                                                                   const EncodeProgress& progress) {
  auto output = create_prepared_output(folder, kFlacSuffix);
  if (!output) return std::unexpected(failure(output.error()));

  // Below 0, so that the first report(0) passes the filter, which drops repeated percents.
  int reported = -1;
  const auto report = [&](int percent) {
    if (percent <= reported) return;
    reported = percent;
    if (progress) progress(percent);
  };
  report(0);
  auto encoded = encode_flac(wav_path, output->fd(), [&](std::uint64_t done, std::uint64_t total) {
    // Held at 99 even when done equals total, since closing and measuring can still fail; 100
    // follows after them.
    report(static_cast<int>(std::min<std::uint64_t>(99, done * 100 / total)));
  });
  if (!encoded) return std::unexpected(failure(encoded.error()));
  // Closed before measuring, so an error that surfaces only at close fails the preparation.
  if (auto closed = output->close(); !closed) return std::unexpected(failure(closed.error()));

  std::error_code error;
  const auto size = std::filesystem::file_size(output->path(), error);
  if (error) return std::unexpected(failure(output->path().string() + ": " + error.message()));
  report(100);
  // Comes after the last step that can fail; from here the file is the caller's to remove.
  output->release();
  return CompressedRecording{.path = output->path(),
                             .mime_type = std::string(kCompressedMimeType),
                             .size_bytes = size,
                             .notice = std::move(*encoded)};
}

}  // namespace corvana::handoff
