/*
 * Names recordings by their UTC start time and finds a free name in the folder.
 */
#include "audio/recording_names.h"

#include <fmt/format.h>
#include <system_error>

namespace corvana {

std::string recording_file_name(const UtcDateTime& started) {
  return "corvana_" + format_file_timestamp(started) + ".wav";
}

std::expected<std::uint64_t, std::string> unix_seconds(std::chrono::system_clock::time_point instant) {
  // Rounds towards the past: half a second before the epoch gives -1 and is refused, where
  // truncation would give 0.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(instant.time_since_epoch()).count();
  if (seconds < 0) return std::unexpected(std::string(kClockBeforeEpochText));
  return static_cast<std::uint64_t>(seconds);
}

std::filesystem::path unused_recording_path(const std::filesystem::path& folder, const UtcDateTime& started) {
  const std::string stem = "corvana_" + format_file_timestamp(started);
  std::filesystem::path candidate = folder / (stem + ".wav");
  std::error_code ignored;
  // Links are not followed, so a dangling one also counts as taken. A status that cannot be read
  // counts as free and ends the search.
  for (int suffix = 2; std::filesystem::exists(std::filesystem::symlink_status(candidate, ignored)); ++suffix) {
    candidate = folder / fmt::format("{}_{}.wav", stem, suffix);
  }
  return candidate;
}

}  // namespace corvana
