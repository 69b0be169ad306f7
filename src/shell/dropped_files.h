#pragma once

#include <string>
#include <utility>
#include <vector>

namespace corvana::shell {

// Files dropped on the window that the page has not taken yet. The window only nudges the page,
// whose events of one name are coalesced, so the paths wait here and no drop is lost to a later
// one. Main thread only.
class DroppedFiles {
 public:
  void add(std::vector<std::string> paths) {
    for (auto& path : paths) waiting_.push_back(std::move(path));
  }
  // Every path dropped since the last take, in the order dropped.
  std::vector<std::string> take() { return std::exchange(waiting_, {}); }

 private:
  std::vector<std::string> waiting_;
};

// Sent while a drag of files is over the window, and once it leaves or drops: {"over": boolean}.
inline constexpr const char* kFileDragEvent = "file_drag";
// Sent after files were dropped on the window: {}; take_dropped_files answers which.
inline constexpr const char* kFilesDroppedEvent = "files_dropped";

}  // namespace corvana::shell
