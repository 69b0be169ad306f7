/*
 * Turns a recording's name into an open descriptor and its size. The name is checked first, then
 * the path is built and compared with the running capture under the state lock, and the file is
 * opened after that lock is released. Type and size are read from the descriptor, so they describe
 * the very file that was opened.
 */
#include "library/recording_playback.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "base/try.h"
#include "recorder/recording_names.h"

namespace corvana::library {
namespace {

// The recording being made, or completed after its stop, is the one whose capture has not ended.
bool still_recording(const recorder::AudioRecorder& recorder, const std::filesystem::path& path) {
  // A zero wait only polls, so the state lock held by the caller is not kept for the length of a
  // capture.
  if (!recorder.last_capture || recorder.last_capture->wait_for(std::chrono::milliseconds(0))) return false;
  std::lock_guard path_lock(recorder.current_path->mutex);
  return recorder.current_path->value == path;
}

}  // namespace

std::optional<std::string> playable_name_problem(std::string_view name) {
  const auto refusal = [&] { return "Not a recording in the recordings folder: '" + std::string(name) + "'"; };
  // The ".." test matches anywhere, so "a..b.wav" is refused too.
  if (name.empty() || name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos ||
      name.find("..") != std::string_view::npos || !recorder::has_wav_extension(name)) {
    return refusal();
  }
  return std::nullopt;
}

std::expected<base::OpenedFile, std::string> open_playable_recording(recorder::SharedState& state,
                                                                     std::string_view name) {
  if (auto problem = playable_name_problem(name)) return std::unexpected(std::move(*problem));
  std::filesystem::path path;
  {
    // Held only for these two looks: a stop that holds it meanwhile delays this open, not the reverse.
    CORVANA_TRY(auto locked, state.lock());
    path = locked->recordings_dir / std::string(name);
    if (still_recording(locked->audio_recorder, path)) {
      return std::unexpected(std::string("The recording is still in progress"));
    }
  }
  // O_NOFOLLOW covers only the last path component, which is enough for the name because it holds
  // no "/". O_NONBLOCK keeps the open from hanging on a FIFO, which the regular file check below
  // then refuses.
  base::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) return std::unexpected("Failed to open file " + std::string(name) + ": " + std::strerror(errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0)
    return std::unexpected("Failed to open file " + std::string(name) + ": " + std::strerror(errno));
  if (!S_ISREG(info.st_mode))
    return std::unexpected("Failed to open file " + std::string(name) + ": Not a regular file");
  return base::OpenedFile{.file = std::move(file), .size = static_cast<std::uint64_t>(info.st_size)};
}

}  // namespace corvana::library
