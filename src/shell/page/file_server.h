#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/page/embedded_files.h"

namespace corvana::shell {

struct FileResponse {
  std::string content_type;
  std::string body;
};

// The content type for a file name, from its extension.
std::string_view content_type_for(std::string_view file_name);

// Percent escapes decoded; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// Answers the web view's requests for the application's scheme from the embedded files. Names
// match exactly (case included); a name that is not there falls back to name.html, then
// name/index.html, then index.html, with a debug record before each try.
class FileServer {
 public:
  explicit FileServer(EmbeddedFileSet files) : files_(files) {}

  std::expected<FileResponse, std::string> serve(std::string_view request_path) const;

 private:
  const EmbeddedFile* find(std::string_view name) const;

  EmbeddedFileSet files_;
};

}  // namespace corvana::shell
