#include "handoff/compressed_recording.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "handoff/flac_encoder.h"
#include "base/unique_fd.h"

namespace corvana::handoff {
namespace {

constexpr std::string_view kFailurePrefix = "Failed to prepare recording: ";
constexpr std::string_view kNamePrefix = "corvana-recording-";
constexpr std::string_view kNameSuffix = ".flac";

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

}  // namespace

std::expected<CompressedRecording, std::string> compress_recording(const std::filesystem::path& wav_path,
                                                                   const std::filesystem::path& folder,
                                                                   const EncodeProgress& progress) {
  // mkstemps creates the name exclusively and private to the user, so no one else's file is written.
  std::string name = (folder / (std::string(kNamePrefix) + "XXXXXX" + std::string(kNameSuffix))).string();
  base::UniqueFd fd(::mkstemps(name.data(), static_cast<int>(kNameSuffix.size())));
  if (!fd) return std::unexpected(failure(name + ": " + std::strerror(errno)));
  OutputFile output_file{std::filesystem::path(name)};

  int reported = -1;
  const auto report = [&](int percent) {
    if (percent <= reported) return;
    reported = percent;
    if (progress) progress(percent);
  };
  report(0);
  auto encoded = encode_flac(wav_path, fd.get(), [&](std::uint64_t done, std::uint64_t total) {
    report(static_cast<int>(std::min<std::uint64_t>(99, done * 100 / total)));
  });
  if (!encoded) return std::unexpected(failure(encoded.error()));
  // Closing is where a full disk may show last.
  if (::close(fd.release()) != 0) return std::unexpected(failure(name + ": " + std::strerror(errno)));

  std::error_code error;
  const auto size = std::filesystem::file_size(output_file.path(), error);
  if (error) return std::unexpected(failure(name + ": " + error.message()));
  report(100);
  output_file.release();
  return CompressedRecording{.path = output_file.path(),
                             .mime_type = std::string(kCompressedMimeType),
                             .size_bytes = size,
                             .notice = std::move(*encoded)};
}

}  // namespace corvana::handoff
