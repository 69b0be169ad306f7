// A recording as the recorder leaves it after Stop, for a meeting too long to record live in a
// benchmark: its Ogg Opus copy made from the finished WAV with the recorder's own writer and spec,
// fed in the pieces the recorder's encoding thread takes at most.
//
//   make_compressed_copy RECORDING.wav [COPY.ogg]
//
// The copy goes where the recorder puts it (compressed_copy_path) unless COPY.ogg names another
// place, as for a recording that is to have none beside it.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/unique_fd.h"
#include "handoff/wav_layout.h"
#include "recorder/recording_names.h"
#include "recorder/signal/opus_writer.h"

namespace {

namespace fs = std::filesystem;
using corvana::base::UniqueFd;

// The recorder's encoding thread takes at most this many samples at a time.
constexpr std::size_t kPieceSamples = 4096;

std::string system_error(const char* call) { return std::string(call) + ": " + std::system_category().message(errno); }

std::expected<void, std::string> make_copy(const fs::path& wav, const fs::path& copy) {
  const auto layout = corvana::handoff::pcm16_wav_layout(wav);
  if (!layout) return std::unexpected("not a 16-bit PCM WAV: " + wav.string());
  const UniqueFd in(::open(wav.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return std::unexpected(system_error("open"));
  UniqueFd out(::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!out) return std::unexpected(system_error("open"));
  auto writer = corvana::recorder::OpusWriter::create(
      std::move(out), {.sample_rate = layout->sample_rate, .channels = layout->channels});
  if (!writer) return std::unexpected(writer.error());
  std::vector<std::int16_t> piece(kPieceSamples);
  auto offset = static_cast<off_t>(layout->data_offset);
  for (std::uint64_t left = layout->held_bytes; left > 0;) {
    const std::size_t want = std::min<std::uint64_t>(left, piece.size() * sizeof(std::int16_t));
    const ssize_t got = ::pread(in.get(), piece.data(), want, offset);
    if (got < 0) return std::unexpected(system_error("pread"));
    if (got == 0) break;
    const auto samples = static_cast<std::size_t>(got) / sizeof(std::int16_t);
    if (auto written = (*writer)->write(std::span(piece.data(), samples)); !written) return written;
    offset += got;
    left -= static_cast<std::uint64_t>(got);
  }
  return (*writer)->complete();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s RECORDING.wav [COPY.ogg]\n", argv[0]);
    return 2;
  }
  const fs::path wav = argv[1];
  const fs::path copy = argc == 3 ? fs::path(argv[2]) : corvana::recorder::compressed_copy_path(wav);
  if (auto made = make_copy(wav, copy); !made) {
    std::error_code ignored;
    fs::remove(copy, ignored);
    std::fprintf(stderr, "make_compressed_copy: %s\n", made.error().c_str());
    return 1;
  }
  return 0;
}
