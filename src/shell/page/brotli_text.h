#pragma once

#include <expected>
#include <string>

#include "shell/page/embedded_files.h"

namespace corvana::shell {

// The file's original bytes.
std::expected<std::string, std::string> decompress(const EmbeddedFile& file);

}  // namespace corvana::shell
