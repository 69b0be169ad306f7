#include "library/export_command.h"

#include <sys/stat.h>

#include <filesystem>

#include "base/path_text.h"
#include "base/safe_files.h"

namespace corvana::library {
namespace {

namespace fs = std::filesystem;

// Leaves room for " 999" and ".md" within the 255 bytes most file systems allow for a name.
constexpr std::size_t kMaxNameBytes = 240;

// The page makes the name from the notes' title, which the model wrote: it must stay one plain
// name in the chosen folder, so separators, NUL, a leading dot (a hidden file, "." or "..") and
// text that is not UTF-8 are refused rather than repaired here.
bool plain_name(const std::string& name) {
  return !name.empty() && name.size() <= kMaxNameBytes && name.front() != '.' &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string::npos && base::lossy_utf8(name) == name;
}

// The folder comes from the desktop's folder picker: an absolute, plain path of an existing folder.
bool plain_folder(const std::string& folder) {
  if (folder.find('\0') != std::string::npos) return false;
  const fs::path path(folder);
  struct stat info {};
  return path.is_absolute() && path.lexically_normal().native() == path.native() && ::stat(path.c_str(), &info) == 0 &&
         S_ISDIR(info.st_mode);
}

}  // namespace

std::expected<std::string, std::string> export_notes(const std::string& folder, const std::string& name,
                                                     const std::string& text) {
  if (!plain_folder(folder)) return std::unexpected("Not a folder for notes: '" + folder + "'");
  if (!plain_name(name)) return std::unexpected("Not a file name for notes: '" + name + "'");
  auto written = base::write_new_file(folder, name, ".md", text);
  if (!written) return std::unexpected("Failed to export the notes: " + written.error());
  return base::path_text(*written);
}

}  // namespace corvana::library
