#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace corvana::library {

// The desktop's trash: files moved there can be restored by the user; nothing is unlinked.
class FileTrash {
 public:
  virtual ~FileTrash() = default;
  virtual std::expected<void, std::string> trash(const std::filesystem::path& path) = 0;
};

}  // namespace corvana::library
