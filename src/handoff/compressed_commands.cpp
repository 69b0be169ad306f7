#include "handoff/compressed_commands.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "base/base64.h"
#include "library/page_named_file.h"

namespace corvana::handoff {

std::filesystem::path compressed_recordings_folder() {
  std::error_code error;
  auto folder = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path("/tmp") : folder;
}

std::expected<std::optional<CompressedRecording>, std::string> prepare_recording(recorder::SharedState& state,
                                                                                const std::filesystem::path& path,
                                                                                std::uint64_t inline_bytes,
                                                                                const std::filesystem::path& folder) {
  auto opened = library::open_page_named_file(path.string());
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (opened->size <= inline_bytes) return std::optional<CompressedRecording>();

  // Taken once: the encoding runs without the state lock, which recording commands need meanwhile.
  std::shared_ptr<recorder::RecorderEvents> events;
  {
    auto guard = state.lock();
    if (!guard) return std::unexpected(guard.error());
    events = (*guard)->audio_recorder.events;
  }
  const std::string page_path = path.string();
  auto compressed = compress_recording(path, folder, [&](int percent) {
    events->emit(kRecordingPreparationEvent, {{"path", page_path}, {"percent", percent}});
  });
  if (!compressed) return std::unexpected(std::move(compressed.error()));
  return std::optional(std::move(*compressed));
}

std::expected<base::JsonText, std::string> read_audio_piece(const std::string& path, std::uint64_t offset,
                                                      std::uint64_t length) {
  if (length > kMaxPieceBytes) return std::unexpected("Failed to read file: a piece is at most 16 MiB");
  auto opened = library::open_page_named_file(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  const std::uint64_t available = offset < opened->size ? opened->size - offset : 0;
  const std::size_t wanted = static_cast<std::size_t>(std::min(length, available));

  const auto bytes = std::make_unique_for_overwrite<unsigned char[]>(wanted);
  std::size_t used = 0;
  while (used < wanted) {
    const ssize_t got = ::pread(opened->file.get(), bytes.get() + used, wanted - used, static_cast<off_t>(offset + used));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(std::string("Failed to read file: ") + std::strerror(errno));
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  std::string answer;
  answer.resize_and_overwrite(base::base64_size(used) + 2, [&](char* text, std::size_t) {
    text[0] = '"';
    char* end = base::base64_encode_to(std::span<const unsigned char>(bytes.get(), used), text + 1);
    *end++ = '"';
    return static_cast<std::size_t>(end - text);
  });
  return base::JsonText{std::move(answer)};
}

}  // namespace corvana::handoff
