#include "library/recording_import.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>
#include <fmt/format.h>

#include "base/path_text.h"
#include "base/posix_io.h"
#include "base/regular_file.h"
#include "base/try.h"
#include "base/utc_time.h"
#include "library/original_format.h"
#include "log/logging.h"
#include "recorder/recording_names.h"
#include "recorder/signal/wav_writer.h"

namespace corvana::library {
namespace {

namespace fs = std::filesystem;

// A decoder's stated length may be an estimate (an MP3's from its first frames' bit rate) and its
// last block may be short; audio ending earlier than this is missing, not rounded off.
constexpr std::uint64_t kShortfallToleranceMs = 1000;
constexpr std::uint64_t kShortfallTolerancePercent = 2;

// Removes the half-written file unless it was kept.
class TemporaryFile {
 public:
  explicit TemporaryFile(fs::path path) : path_(std::move(path)) {}
  TemporaryFile(TemporaryFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const fs::path& path() const { return path_; }
  void keep() { path_.clear(); }

 private:
  fs::path path_;
};

std::string shown_name(const fs::path& source) { return base::lossy_utf8(source.filename().native()); }

std::string refusal(const fs::path& source, std::string_view why) {
  return fmt::format("Cannot import '{}': {}", shown_name(source), why);
}

std::string decoder_refusal(const fs::path& source, const AudioDecoder::Error& error) {
  switch (error.kind) {
    case AudioDecoder::Failure::NotAudio:
      return refusal(source, "it is not an audio file Corvana can read (WAV, FLAC, Ogg, MP3 or M4A)");
    case AudioDecoder::Failure::Unreadable:
      return refusal(source, "the file could not be read: " + error.detail);
    case AudioDecoder::Failure::Damaged:
      break;
  }
  return refusal(source, "the file is damaged or incomplete: " + error.detail);
}

// The source's bytes into a hidden file of the recordings folder, to be kept beside the recording
// as its original: the WAV is then decoded from these very bytes, never from a source that may
// change meanwhile.
std::expected<TemporaryFile, std::string> copy_original(int source, const fs::path& folder,
                                                        const OriginalFormat& format) {
  std::string pattern = (folder / ".corvana-import-XXXXXX").native() + std::string(format.extension);
  base::UniqueFd fd(::mkostemps(pattern.data(), static_cast<int>(format.extension.size()), O_CLOEXEC));
  if (!fd)
    return std::unexpected(fmt::format("Failed to create a file in the recordings folder: {}", std::strerror(errno)));
  TemporaryFile copy{fs::path(pattern)};
  std::vector<unsigned char> buffer(1 << 20);
  for (off_t offset = 0;;) {
    auto got = base::pread_full(source, buffer, offset);
    if (!got) return std::unexpected("the file could not be read: " + got.error().message());
    if (auto put = base::write_all(fd.get(), std::span(buffer).first(*got)); !put) {
      return std::unexpected("Failed to write the recording's original: " + put.error().message());
    }
    if (*got < buffer.size()) break;
    offset += static_cast<off_t>(*got);
  }
  if (::close(fd.release()) != 0)
    return std::unexpected(fmt::format("Failed to write the recording's original: {}", std::strerror(errno)));
  return copy;
}

// Said of kLongestImport, the only limit the program uses; tests pass shorter ones.
std::string too_long(const fs::path& source) {
  return refusal(source, "it is longer than 9.5 hours, the most Gemini takes");
}

// Never over a file already there: a copy left from elsewhere would pass for this recording's. The
// recording stands without its original, which only spares Gemini a conversion.
void keep_original(TemporaryFile& original, const fs::path& destination) {
  if (::renameat2(AT_FDCWD, original.path().c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
    log::recorder().warn("The imported recording's original was not kept as {}: {}", base::path_text(destination),
                         std::strerror(errno));
    return;
  }
  original.keep();
}

}  // namespace

std::expected<RecordingInfo, std::string> import_recording(recorder::SharedState& shared, AudioDecoder& decoder,
                                                           const fs::path& source, std::chrono::milliseconds longest) {
  fs::path folder;
  std::uint32_t sample_rate = 0;
  {
    CORVANA_TRY(auto state, shared.lock());
    folder = state->recordings_dir;
    sample_rate = state->audio_recorder.sample_rate;
  }

  // The source's own time names the recording: when the meeting was, as near as a file can tell.
  auto opened = base::open_regular_file(source.c_str());
  if (!opened) return std::unexpected(refusal(source, "the file could not be read: " + opened.error()));
  struct stat info {};
  if (::fstat(opened->file.get(), &info) != 0) return std::unexpected(refusal(source, std::strerror(errno)));
  if (info.st_mtim.tv_sec < 0) return std::unexpected(refusal(source, recorder::kClockBeforeEpochText));
  const auto started = base::utc_from_unix_seconds(static_cast<std::uint64_t>(info.st_mtim.tv_sec));

  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::unexpected("Failed to create output dir: " + error.message());

  // A file Gemini takes as it is goes to it as it is, so it stays beside the WAV made from it.
  const auto format = original_format(opened->file.get());
  std::optional<TemporaryFile> original;
  if (format) {
    auto copied = copy_original(opened->file.get(), folder, *format);
    if (!copied) return std::unexpected(refusal(source, copied.error()));
    original.emplace(std::move(*copied));
  }
  opened->file.reset();

  // Hidden and no recording's name: the listing never shows it while it grows.
  std::string pattern = (folder / ".corvana-import-XXXXXX").native();
  base::UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd)
    return std::unexpected(
        refusal(source, fmt::format("Failed to create a file in the recordings folder: {}", std::strerror(errno))));
  TemporaryFile temporary{fs::path(pattern)};
  auto writer = recorder::WavWriter::create(std::move(fd), {.channels = 1, .sample_rate = sample_rate});
  if (!writer) return std::unexpected(refusal(source, writer.error()));

  const std::uint64_t longest_samples = static_cast<std::uint64_t>(longest.count()) * sample_rate / 1000;
  std::optional<std::uint64_t> stated_ms;
  std::uint64_t written = 0;
  std::optional<std::string> stopped;
  const auto decoded = decoder.decode(
      original ? original->path() : source, sample_rate,
      [&](std::optional<std::uint64_t> duration_ms) {
        stated_ms = duration_ms;
        if (duration_ms && *duration_ms > static_cast<std::uint64_t>(longest.count())) stopped = too_long(source);
        return !stopped;
      },
      [&](std::span<const std::int16_t> block) {
        // A format that states no length, or the wrong one, is held to the limit as it decodes.
        if (written + block.size() > longest_samples) {
          stopped = too_long(source);
          return false;
        }
        for (const std::int16_t sample : block) {
          if (!(*writer)->write_sample(sample)) {
            stopped = refusal(source, (*writer)->write_failure());
            return false;
          }
        }
        written += block.size();
        return true;
      });
  if (!decoded) return std::unexpected(decoder_refusal(source, decoded.error()));
  if (stopped) return std::unexpected(*stopped);
  if (written == 0) return std::unexpected(refusal(source, "it holds no sound"));
  const std::uint64_t written_ms = written * 1000 / sample_rate;
  if (stated_ms && written_ms + kShortfallToleranceMs + *stated_ms * kShortfallTolerancePercent / 100 < *stated_ms) {
    return std::unexpected(
        refusal(source, fmt::format("the file is damaged or incomplete: its audio ends after {} of {} seconds",
                                    written_ms / 1000, *stated_ms / 1000)));
  }
  if (auto completed = (*writer)->complete(); !completed) return std::unexpected(refusal(source, completed.error()));

  // The name is taken with O_EXCL, as a recording's is, and the whole file then put in its place:
  // an existing file is never replaced, and the name never holds half a file.
  auto reserved = recorder::create_recording_file(recorder::unused_recording_name(folder, started));
  if (!reserved) return std::unexpected(refusal(source, "Failed to name the recording: " + reserved.error()));
  if (::rename(temporary.path().c_str(), reserved->path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(reserved->path.c_str());
    return std::unexpected(refusal(source, "Failed to name the recording: " + why));
  }
  temporary.keep();
  if (original) keep_original(*original, recorder::original_copy_path(reserved->path, format->extension));
  auto entry = describe_recording(folder, reserved->path.filename().native());
  if (!entry) return std::unexpected(refusal(source, "the new recording could not be read back"));
  return *entry;
}

}  // namespace corvana::library
