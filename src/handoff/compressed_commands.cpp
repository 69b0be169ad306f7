/*
 * Turns a recording into something the page can send, serves audio as Base64 pieces, and deletes
 * what was made for the sending. Preparing tries an import's original, then the compressed copy,
 * then a fresh FLAC encoding; a failure of the first two is only logged. The resulting file is
 * entered in prepared_files under its file name, and discarding takes that entry out before
 * unlinking. Copying, encoding and unlinking run outside the state lock, which guards only the
 * lookups and the map.
 */
#include "handoff/compressed_commands.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "base/base64.h"
#include "base/path_text.h"
#include "base/posix_io.h"
#include "base/try.h"
#include "handoff/opus_copy.h"
#include "handoff/original_copy.h"
#include "library/audio_ids.h"
#include "log/logging.h"

namespace corvana::handoff {

std::filesystem::path compressed_recordings_folder() {
  // The error_code overload reports a missing or unusable temporary folder instead of throwing,
  // and /tmp then stands in.
  std::error_code error;
  auto folder = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path("/tmp") : folder;
}

namespace {

// The file becomes the page's to read and discard by its id.
std::expected<std::optional<PreparedRecording>, std::string> hand_out(recorder::SharedState& state,
                                                                      CompressedRecording compressed) {
  // The id is read from the path first, as the path itself is moved into the map further down.
  PreparedRecording prepared{.id = compressed.path.filename().native(),
                             .mime_type = std::move(compressed.mime_type),
                             .size_bytes = compressed.size_bytes,
                             .notice = std::move(compressed.notice),
                             .copy = compressed.copy};
  auto guard = state.lock();
  if (!guard) {
    // Without a map entry no discard could reach the file, so it goes now. The removal's own error
    // is dropped in favour of the lock's.
    std::error_code ignored;
    std::filesystem::remove(compressed.path, ignored);
    return std::unexpected(guard.error());
  }
  (*guard)->prepared_files.insert_or_assign(prepared.id, std::move(compressed.path));
  return std::optional(std::move(prepared));
}

}  // namespace

std::expected<std::optional<PreparedRecording>, std::string> prepare_recording(recorder::SharedState& state,
                                                                               const std::string& id,
                                                                               std::uint64_t inline_bytes,
                                                                               const std::filesystem::path& folder,
                                                                               CompressedCopyUse use) {
  // Taken once: the encoding runs without the state lock, which recording commands need meanwhile.
  std::filesystem::path path;
  // A shared owner, so that the progress callback can still emit after the lock is released.
  std::shared_ptr<recorder::RecorderEvents> events;
  {
    CORVANA_TRY(auto guard, state.lock());
    CORVANA_TRY(auto file, library::resolve_audio_id(*guard, id));
    if (file.kind != library::AudioKind::Recording) return std::unexpected("Not a recording: '" + id + "'");
    path = std::move(file.path);
    events = guard->audio_recorder.events;
  }
  auto opened = library::open_audio_file(path);
  if (!opened) return std::unexpected("Failed to open file " + base::path_text(path) + ": " + opened.error());
  // Strictly greater: a file of exactly `inline_bytes` still travels as it is.
  const bool beyond_inline = opened->size > inline_bytes;

  if (use != CompressedCopyUse::Never) {
    // Three outcomes: a copy is handed out, an empty answer falls through silently, and an error
    // is logged before falling through.
    auto original = offer_original(path, folder);
    if (original && *original) return hand_out(state, std::move(**original));
    if (!original) log::recorder().info("Sending the imported recording without its original: {}", original.error());
  }
  if (use == CompressedCopyUse::Always || (use == CompressedCopyUse::BeyondInline && beyond_inline)) {
    auto offered = offer_compressed_copy(path, folder);
    if (offered) return hand_out(state, std::move(*offered));
    // An older recording has none, a killed one may have a cut one: the described way serves them.
    log::recorder().info("Sending the recording without its compressed copy: {}", offered.error());
  }
  // Empty is a success, not an error. A short recording whose requested copy failed also ends
  // here, unencoded.
  if (!beyond_inline) return std::optional<PreparedRecording>();

  const std::string page_path = base::path_text(path);
  // The callback runs on this thread and only until compress_recording returns, so capturing
  // locals by reference holds.
  auto compressed = compress_recording(path, folder, [&](int percent) {
    events->emit(kRecordingPreparationEvent, {{"path", page_path}, {"id", id}, {"percent", percent}});
  });
  if (!compressed) return std::unexpected(std::move(compressed.error()));
  return hand_out(state, std::move(*compressed));
}

std::expected<base::JsonText, std::string> read_audio_piece(recorder::SharedState& state, const std::string& id,
                                                            std::uint64_t offset, std::uint64_t length) {
  // Checked before any file is opened, it also bounds the buffer allocated below.
  if (length > kMaxPieceBytes) return std::unexpected("Failed to read file: a piece is at most 16 MiB");
  CORVANA_TRY(auto file, library::resolve_audio_id(state, id));
  auto opened = library::open_audio_file(file.path);
  if (!opened) return std::unexpected("Failed to open file '" + base::lossy_utf8(id) + "': " + opened.error());
  // The comparison comes first because the unsigned subtraction would wrap past the end. With a
  // size of 10, offset 8 and length 5 give 2 bytes, and offset 12 gives 0.
  const std::uint64_t available = offset < opened->size ? opened->size - offset : 0;
  const std::size_t wanted = static_cast<std::size_t>(std::min(length, available));

  const auto bytes = std::make_unique_for_overwrite<unsigned char[]>(wanted);
  const auto read = base::pread_full(opened->file.get(), std::span(bytes.get(), wanted), static_cast<off_t>(offset));
  if (!read) return std::unexpected("Failed to read file: " + read.error().message());
  // Can be less than `wanted` if the file shrank after it was opened; the buffer starts
  // uninitialised, so only these bytes are encoded.
  const std::size_t used = *read;
  std::string answer;
  // The Base64 alphabet needs no JSON escaping, so the text is written straight between two
  // quotes: 3 bytes make 4 characters, 6 with the quotes.
  answer.resize_and_overwrite(base::base64_size(used) + 2, [&](char* text, std::size_t) {
    text[0] = '"';
    char* end = base::base64_encode_to(std::span<const unsigned char>(bytes.get(), used), text + 1);
    *end++ = '"';
    return static_cast<std::size_t>(end - text);
  });
  return base::JsonText{std::move(answer)};
}

std::expected<void, std::string> discard_prepared_recording(recorder::SharedState& state, const std::string& id) {
  std::filesystem::path path;
  {
    CORVANA_TRY(auto guard, state.lock());
    auto& prepared = guard->prepared_files;
    const auto found = prepared.find(id);
    if (found == prepared.end()) return std::unexpected("Not a prepared recording: '" + base::lossy_utf8(id) + "'");
    // Taken and erased under one lock, so of two discards of the same id only one gets the path.
    path = std::move(found->second);
    prepared.erase(found);
  }
  // unlink, not remove: only the file this process made, never a folder put in its place.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected("Failed to remove " + base::path_text(path) + ": " + std::strerror(errno));
  }
  return {};
}

}  // namespace corvana::handoff
