/*
 * Hands over the file a recording was made from, when one is still kept beside the WAV. The
 * original is found by trying the known extensions, copied into a prepared output, and its format
 * is then recognised from the copied bytes. The answer has three forms: an empty optional when no
 * original is kept, an error when one exists but cannot be offered, and otherwise the finished
 * copy.
 */
#include "handoff/original_copy.h"

#include <sys/stat.h>

#include <vector>

#include "base/path_text.h"
#include "base/posix_io.h"
#include "handoff/prepared_output.h"
#include "library/audio_ids.h"
#include "library/original_format.h"
#include "recorder/recording_names.h"

namespace corvana::handoff {
namespace {

// The first extension in the list that has an entry wins. lstat does not follow links, so even a
// dangling link counts as found and is left for open_audio_file to judge.
std::optional<std::filesystem::path> kept_original(const std::filesystem::path& wav_path) {
  for (const auto extension : recorder::kOriginalExtensions) {
    auto path = recorder::original_copy_path(wav_path, extension);
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) return path;
  }
  return std::nullopt;
}

// Returns the number of bytes copied, which becomes the offered size without asking the file
// system.
std::expected<std::uint64_t, std::string> copy_bytes(int from, int to) {
  std::vector<unsigned char> buffer(1 << 20);
  std::uint64_t total = 0;
  for (;;) {
    auto got = base::read_full(from, buffer);
    if (!got) return std::unexpected(got.error().text());
    if (auto put = base::write_all(to, std::span(buffer).first(*got)); !put) return std::unexpected(put.error().text());
    total += *got;
    if (*got < buffer.size()) return total;
  }
}

}  // namespace

std::expected<std::optional<CompressedRecording>, std::string> offer_original(const std::filesystem::path& wav_path,
                                                                              const std::filesystem::path& folder) {
  const auto original = kept_original(wav_path);
  if (!original) return std::nullopt;
  auto source = library::open_audio_file(*original);
  if (!source) return std::unexpected(base::path_text(*original) + ": " + source.error());

  // Keeps its leading dot, since it names the output and is compared with the detected format's
  // extension below.
  const std::string extension = original->extension().native();
  auto output = create_prepared_output(folder, extension);
  if (!output) return std::unexpected(std::move(output.error()));
  auto size = copy_bytes(source->file.get(), output->fd());
  if (!size) return std::unexpected(output->path().string() + ": " + size.error());
  // Detection runs on the copy, so the type reported belongs to the very bytes handed over.
  const auto format = library::original_format(output->fd());
  if (!format || format->extension != extension) {
    return std::unexpected(base::path_text(*original) + " no longer holds what its name says");
  }
  if (auto closed = output->close(); !closed) return std::unexpected(std::move(closed.error()));
  output->release();
  return CompressedRecording{.path = output->path(),
                             .mime_type = std::string(format->mime_type),
                             .size_bytes = *size,
                             .notice = std::nullopt,
                             .copy = true};
}

}  // namespace corvana::handoff
