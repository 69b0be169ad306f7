#include "audio/compressed_recording.h"

#include <sndfile.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "audio/unique_fd.h"

namespace corvana {
namespace {

constexpr std::string_view kFailurePrefix = "Failed to prepare recording: ";
constexpr std::string_view kNamePrefix = "corvana-recording-";
constexpr std::string_view kNameSuffix = ".flac";

// FLAC's middle level: against the fastest it costs a tenth of a CPU-second more per ten minutes of
// speech (0.37 s against 0.26 s) and sends a fifth less (114 against 145 kbit/s), which pays off on
// any uplink below ~170 Mbit/s. Lossy codecs send six times less but take ten times the CPU
// (Vorbis 3 s, LAME 4 s per ten minutes), which only uplinks below ~20 Mbit/s repay.
constexpr double kCompressionLevel = 0.5;
// Four seconds of our audio per block: large enough that the encoder's per-call cost vanishes,
// small enough to stay in the cache.
constexpr sf_count_t kBlockFrames = 65536;

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

std::string failure(std::string_view what) { return std::string(kFailurePrefix) + std::string(what); }

// Removes the half-written output unless released: a failed encoding leaves nothing behind.
class OutputFile {
 public:
  explicit OutputFile(std::filesystem::path path) : path_(std::move(path)) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() {
    std::error_code ignored;
    if (!released_) std::filesystem::remove(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  void release() { released_ = true; }

 private:
  std::filesystem::path path_;
  bool released_ = false;
};

bool is_compressed_recording_name(const std::string& name) {
  return name.size() > kNamePrefix.size() + kNameSuffix.size() && name.starts_with(kNamePrefix) &&
         name.ends_with(kNameSuffix);
}

}  // namespace

std::expected<CompressedRecording, std::string> compress_recording(const std::filesystem::path& wav_path,
                                                                   const std::filesystem::path& folder,
                                                                   const EncodeProgress& progress) {
  SF_INFO input_info{};
  SndfilePtr input(sf_open(wav_path.c_str(), SFM_READ, &input_info));
  if (!input) return std::unexpected(failure(wav_path.string() + ": " + sf_strerror(nullptr)));

  // mkstemps creates the name exclusively and private to the user, so no one else's file is written.
  std::string name = (folder / (std::string(kNamePrefix) + "XXXXXX" + std::string(kNameSuffix))).string();
  // Declared before the encoder, which writes through it until it is closed.
  UniqueFd fd(::mkstemps(name.data(), static_cast<int>(kNameSuffix.size())));
  if (!fd) return std::unexpected(failure(name + ": " + std::strerror(errno)));
  OutputFile output_file{std::filesystem::path(name)};

  SF_INFO output_info{};
  output_info.samplerate = input_info.samplerate;
  output_info.channels = input_info.channels;
  output_info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  SndfilePtr output(sf_open_fd(fd.get(), SFM_WRITE, &output_info, SF_FALSE));
  if (!output) return std::unexpected(failure(sf_strerror(nullptr)));
  double level = kCompressionLevel;
  sf_command(output.get(), SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);

  std::vector<short> block(static_cast<std::size_t>(kBlockFrames) * static_cast<std::size_t>(input_info.channels));
  const sf_count_t total = input_info.frames;
  sf_count_t done = 0;
  int reported = -1;
  const auto report = [&](int percent) {
    if (percent <= reported) return;
    reported = percent;
    if (progress) progress(percent);
  };
  report(0);
  for (;;) {
    const sf_count_t got = sf_readf_short(input.get(), block.data(), kBlockFrames);
    if (got <= 0) break;
    if (sf_writef_short(output.get(), block.data(), got) != got) {
      return std::unexpected(failure(sf_strerror(output.get())));
    }
    done += got;
    if (total > 0) report(static_cast<int>(std::min<sf_count_t>(99, done * 100 / total)));
  }
  if (sf_error(input.get()) != SF_ERR_NO_ERROR) return std::unexpected(failure(sf_strerror(input.get())));
  // Closing writes the stream's header and last frames; its failure is a failed encoding.
  if (sf_close(output.release()) != 0) return std::unexpected(failure(name + ": could not be completed"));

  std::error_code error;
  const auto size = std::filesystem::file_size(output_file.path(), error);
  if (error) return std::unexpected(failure(name + ": " + error.message()));
  report(100);
  output_file.release();
  return CompressedRecording{.path = output_file.path(), .mime_type = std::string(kCompressedMimeType), .size_bytes = size};
}

std::expected<void, std::string> discard_compressed_recording(const std::filesystem::path& path,
                                                              const std::filesystem::path& folder) {
  // Compared in normal form, so "/tmp/" and "/tmp", or a "..", cannot reach another folder.
  if (path.string().find('\0') != std::string::npos ||
      path.lexically_normal() != (folder / path.filename()).lexically_normal() ||
      !is_compressed_recording_name(path.filename().string())) {
    return std::unexpected("Not a prepared recording: " + path.string());
  }
  std::error_code error;
  std::filesystem::remove(path, error);
  if (error) return std::unexpected("Failed to remove " + path.string() + ": " + error.message());
  return {};
}

}  // namespace corvana
