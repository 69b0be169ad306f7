/*
 * Moves recordings past an age limit to the trash, together with their audio copies and, on
 * request, their notes. A first pass over the folder collects the candidates; a second checks that
 * each is not in use and moves it. A failed move is noted in the outcome and the pass goes on with
 * the rest.
 */
#include "library/retention.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/path_text.h"
#include "base/try.h"
#include "library/audio_ids.h"
#include "library/notes_commands.h"
#include "library/notes_paths.h"
#include "library/recording_age.h"
#include "recorder/recording_names.h"

namespace corvana::library {
namespace {

namespace fs = std::filesystem;

struct Candidate {
  fs::path path;
  std::chrono::system_clock::time_point started;
};

// lstat does not follow links, so a symbolic link is never a candidate. The time in the name wins
// over the modification time, which later writes or copying can change.
std::optional<Candidate> recording_at(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (const auto named = start_time_from_name(path.filename().native())) return Candidate{path, *named};
  return Candidate{path, std::chrono::system_clock::time_point(std::chrono::seconds(info.st_mtim.tv_sec))};
}

}  // namespace

std::expected<RetentionOutcome, std::string> trash_old_recordings(recorder::SharedState& shared, FileTrash& trash,
                                                                  const RetentionRequest& request) {
  // Zero days would put the cutoff at the present moment and take in every finished recording.
  if (request.days == 0) return std::unexpected(std::string("Recordings are kept at least one day"));
  fs::path folder;
  {
    CORVANA_TRY(auto state, shared.lock());
    folder = state->recordings_dir;
  }
  // Days are spans of 24 hours, not calendar days: 30 days before 31 March 12:00 UTC is 1 March
  // 12:00, and a recording started exactly then is already old enough.
  const auto cutoff = request.now - std::chrono::days(request.days);

  // Nothing is moved until the listing ends, so the folder is not changed by this function while
  // it is walked.
  std::vector<Candidate> old;
  std::error_code error;
  fs::directory_iterator listing(folder, error);
  // A folder that cannot be listed, such as one not created yet, counts as nothing to do.
  if (error) return RetentionOutcome{};
  for (auto end = fs::directory_iterator(); listing != end; listing.increment(error)) {
    if (error) break;
    const fs::path path = folder / listing->path().filename();
    if (!recorder::has_wav_extension(path.filename().native())) continue;
    auto candidate = recording_at(path);
    if (candidate && candidate->started <= cutoff &&
        std::ranges::find(request.keep, recording_id(path.filename().native())) == request.keep.end()) {
      old.push_back(std::move(*candidate));
    }
  }
  std::ranges::sort(old, {}, &Candidate::path);

  RetentionOutcome outcome;
  for (const auto& candidate : old) {
    const std::string name = base::path_text(candidate.path);
    {
      // Asked again for each candidate, since a recording may start during the pass; the lock is
      // released before the move.
      CORVANA_TRY(auto state, shared.lock());
      if (being_recorded(state->audio_recorder, candidate.path)) continue;
    }
    if (locked_by_a_writer(candidate.path)) continue;
    if (auto moved = trash.trash(candidate.path); !moved) {
      outcome.failed.push_back(name + ": " + moved.error());
      // Copies and notes stay with a recording that could not be moved.
      continue;
    }
    outcome.moved.push_back(name);
    std::error_code missing;
    // The compressed copy made while recording, or an import's original, is the same meeting's
    // audio: it goes with it.
    for (const fs::path& copy : recorder::audio_copy_paths(candidate.path)) {
      if (!fs::is_regular_file(fs::symlink_status(copy, missing))) continue;
      if (auto moved = trash.trash(copy); !moved)
        outcome.failed.push_back(base::path_text(copy) + ": " + moved.error());
    }
    const fs::path notes = notes_path_for(candidate.path);
    if (request.with_notes && fs::exists(fs::symlink_status(notes, missing))) {
      if (auto moved = trash.trash(notes); !moved)
        outcome.failed.push_back(base::path_text(notes) + ": " + moved.error());
    }
  }
  return outcome;
}

}  // namespace corvana::library
