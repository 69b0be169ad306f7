/*
 * Copies a recording's Ogg Opus companion into a prepared output and accepts it only if that
 * output passes two checks. First its pages are walked from start to end, then libopusfile gives
 * its length, which is compared with the length worked out from the WAV's layout. These steps
 * share one descriptor and its file offset, so a step that needs the beginning has to seek there
 * first. Failures travel up as text, and an early return skips the output's release.
 */
#include "handoff/opus_copy.h"

#include <ogg/ogg.h>
#include <opusfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "base/path_text.h"
#include "base/posix_io.h"
#include "base/try.h"
#include "handoff/prepared_output.h"
#include "handoff/wav_layout.h"
#include "library/audio_ids.h"
#include "recorder/recording_names.h"

namespace corvana::handoff {
namespace {

// Also the end-of-file test: a read that returns fewer bytes than this is taken as the last one.
constexpr std::size_t kReadBytes = 1 << 20;
// Opus lengths are counted at 48 kHz whatever rate the encoder was fed, so the WAV's length is
// converted to this rate before comparing.
constexpr std::uint64_t kOpusRate = 48000;

// Reads errno, so call it directly after the system call that failed.
std::string system_error(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// Owns libogg's page buffer, so that every early return in check_pages frees it. Copying is
// deleted because two owners would free the same buffer.
struct SyncState {
  ogg_sync_state state{};
  SyncState() { ogg_sync_init(&state); }
  SyncState(const SyncState&) = delete;
  SyncState& operator=(const SyncState&) = delete;
  ~SyncState() { ogg_sync_clear(&state); }
};

// Every page from the first byte to the last, as a player reading the file start to end would
// meet them; libogg checks each page's checksum and reports bytes that are no page.
std::expected<void, std::string> check_pages(int fd) {
  SyncState sync;
  bool begun = false;
  bool ended = false;
  int serial = 0;
  long next_page = 0;
  for (;;) {
    char* buffer = ogg_sync_buffer(&sync.state, kReadBytes);
    if (buffer == nullptr) return std::unexpected(std::string("unreadable: out of memory"));
    auto got = base::read_full(fd, std::span(reinterpret_cast<unsigned char*>(buffer), kReadBytes));
    if (!got) return std::unexpected("unreadable: " + got.error().text());
    ogg_sync_wrote(&sync.state, static_cast<long>(*got));
    ogg_page page;
    // One read can hold many pages, and a page can straddle two reads. A result of 0 means libogg
    // needs more bytes, and the unfinished part stays in its buffer for the next round.
    for (int found; (found = ogg_sync_pageout(&sync.state, &page)) != 0;) {
      if (found < 0) return std::unexpected(std::string("damaged: bytes that are no whole Ogg page"));
      // Tested before the serial number, so a second stream chained after the first is reported as
      // trailing data, while pages of another stream mixed in earlier count as more than one
      // stream.
      if (ended) return std::unexpected(std::string("followed by data after its end-of-stream page"));
      if (!begun && !ogg_page_bos(&page)) return std::unexpected(std::string("not the start of an Ogg stream"));
      if (!begun) serial = ogg_page_serialno(&page);
      if (begun && (ogg_page_bos(&page) || ogg_page_serialno(&page) != serial)) {
        return std::unexpected(std::string("more than one stream"));
      }
      // Numbering has to start at 0 and rise by one, so a lost, repeated or reordered page fails
      // here even though its own checksum is right.
      if (ogg_page_pageno(&page) != next_page) return std::unexpected(std::string("missing a page"));
      begun = true;
      ++next_page;
      ended = ogg_page_eos(&page) != 0;
    }
    // A file of exactly 1 MiB fills the first read, and the loop then ends on a second read of 0
    // bytes.
    if (*got < kReadBytes) break;
  }
  if (!begun) return std::unexpected(std::string("empty"));
  // Bytes too few to form a page make libogg ask for more instead of reporting damage. Ten stray
  // bytes after the last page, less than a 27-byte page header, are caught only here.
  if (sync.state.fill > sync.state.returned) {
    return std::unexpected(
        std::string(ended ? "followed by data after its end-of-stream page" : "cut off inside a page"));
  }
  if (!ended) return std::unexpected(std::string("not complete: its end-of-stream page is missing"));
  return {};
}

// libopusfile reading the descriptor in place; the caller keeps it open.
int read_fd(void* stream, unsigned char* bytes, int count) {
  auto got = base::read_full(*static_cast<int*>(stream), std::span(bytes, static_cast<std::size_t>(count)));
  return got ? static_cast<int>(*got) : -1;
}
// lseek returns the new offset, but libopusfile expects 0 for success, so the result is mapped.
int seek_fd(void* stream, opus_int64 offset, int whence) {
  return ::lseek(*static_cast<int*>(stream), static_cast<off_t>(offset), whence) < 0 ? -1 : 0;
}
opus_int64 tell_fd(void* stream) { return ::lseek(*static_cast<int*>(stream), 0, SEEK_CUR); }

struct OpusFileCloser {
  void operator()(OggOpusFile* file) const { op_free(file); }
};

// Expects check_pages to have passed: opening the stream and asking for its length does not visit
// every page.
std::expected<std::uint64_t, std::string> opus_length(int fd) {
  if (::lseek(fd, 0, SEEK_SET) < 0) return std::unexpected(system_error("unreadable: seek"));
  // The callbacks receive this variable's address. It is declared before `file`, so it outlives
  // the handle; with no close callback, op_free leaves the descriptor open.
  int stream = fd;
  const OpusFileCallbacks callbacks{.read = read_fd, .seek = seek_fd, .tell = tell_fd, .close = nullptr};
  int error = 0;
  std::unique_ptr<OggOpusFile, OpusFileCloser> file(op_open_callbacks(&stream, &callbacks, nullptr, 0, &error));
  if (!file) return std::unexpected("not an Ogg Opus stream (libopusfile error " + std::to_string(error) + ")");
  if (op_link_count(file.get()) != 1) return std::unexpected(std::string("more than one stream"));
  const ogg_int64_t total = op_pcm_total(file.get(), -1);
  if (total < 0) return std::unexpected("of unknown length (libopusfile error " + std::to_string(total) + ")");
  return static_cast<std::uint64_t>(total);
}

std::expected<void, std::string> copy_bytes(int from, int to) {
  std::vector<unsigned char> buffer(kReadBytes);
  for (;;) {
    auto got = base::read_full(from, buffer);
    if (!got) return std::unexpected(got.error().text());
    if (auto put = base::write_all(to, std::span(buffer).first(*got)); !put) return std::unexpected(put.error().text());
    if (*got < buffer.size()) return {};
  }
}

// The operands are unsigned, so subtracting the larger from the smaller would wrap to a huge
// value.
std::uint64_t distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

}  // namespace

std::expected<std::uint64_t, std::string> complete_opus_length(int fd) {
  if (::lseek(fd, 0, SEEK_SET) < 0) return std::unexpected(system_error("unreadable: seek"));
  CORVANA_RETURN_IF_ERROR(check_pages(fd));
  return opus_length(fd);
}

std::expected<CompressedRecording, std::string> offer_compressed_copy(const std::filesystem::path& wav_path,
                                                                      const std::filesystem::path& folder) {
  const auto copy_path = recorder::compressed_copy_path(wav_path);
  const auto layout = pcm16_wav_layout(wav_path);
  if (!layout) return std::unexpected("the recording " + base::path_text(wav_path) + " is no 16-bit PCM WAV");
  auto source = library::open_audio_file(copy_path);
  if (!source) return std::unexpected(base::path_text(copy_path) + ": " + source.error());

  CORVANA_TRY(auto output, create_prepared_output(folder, kOggSuffix));
  // From here on the checks read the output, not the source.
  if (auto copied = copy_bytes(source->file.get(), output.fd()); !copied) {
    return std::unexpected(output.path().string() + ": " + copied.error());
  }
  auto length = complete_opus_length(output.fd());
  // The reasons from the checks are worded to follow "is", as in "is cut off inside a page"; keep
  // new ones in that form.
  if (!length) return std::unexpected(base::path_text(copy_path) + " is " + length.error());

  // Two bytes per sample. At 44.1 kHz stereo, 176400 held bytes make 44100 frames, which become
  // 48000 samples at 48 kHz. Multiplying before dividing keeps the fraction lost below one sample.
  // A copy of 48960 samples still passes, one of 48961 does not.
  const std::uint64_t frames = layout->held_bytes / (std::uint64_t{layout->channels} * 2);
  const std::uint64_t wav_length = frames * kOpusRate / layout->sample_rate;
  if (distance(*length, wav_length) > kLengthTolerance) {
    return std::unexpected(base::path_text(copy_path) + " lasts " + std::to_string(*length / 48) +
                           " ms, the recording " + std::to_string(wav_length / 48) + " ms");
  }
  CORVANA_RETURN_IF_ERROR(output.close());
  std::error_code error;
  const auto size = std::filesystem::file_size(output.path(), error);
  if (error) return std::unexpected(output.path().string() + ": " + error.message());
  // Released only after the last step that can fail.
  output.release();
  return CompressedRecording{.path = output.path(),
                             .mime_type = std::string(kOpusMimeType),
                             .size_bytes = size,
                             .notice = std::nullopt,
                             .copy = true};
}

}  // namespace corvana::handoff
