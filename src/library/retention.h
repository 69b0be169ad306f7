#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "library/file_trash.h"
#include "recorder/app_state.h"

namespace corvana::library {

struct RetentionRequest {
  unsigned days = 0;              // recordings at least this many days old go; at least 1
  bool with_notes = false;        // their notes go with them, else the notes stay readable in the library
  std::vector<std::string> keep;  // ids of recordings the page is summarizing or playing, never touched
  std::chrono::system_clock::time_point now;
};

struct RetentionOutcome {
  std::vector<std::string> moved;   // the recordings moved to the trash, as list_recordings names them
  std::vector<std::string> failed;  // "path: why" for each that could not be moved
};

// Moves to the desktop's trash the audio of every recording that started `days` or more before
// `now`: the start its name carries, else the file's modification time. The recording being
// recorded and those in `keep` stay; only plain files are looked at.
std::expected<RetentionOutcome, std::string> trash_old_recordings(recorder::SharedState& state, FileTrash& trash,
                                                                  const RetentionRequest& request);

}  // namespace corvana::library
