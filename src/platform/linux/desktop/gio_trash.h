#pragma once

#include "library/file_trash.h"

namespace corvana::platform {

// GIO's trash: the freedesktop.org trash of the file's own file system (the home trash for files
// under the home folder), where the desktop's file manager can restore it.
class GioTrash final : public library::FileTrash {
 public:
  std::expected<void, std::string> trash(const std::filesystem::path& path) override;
};

}  // namespace corvana::platform
