#pragma once

#include <memory>

#include "shell/clipboard.h"

namespace corvana {

// The desktop clipboard of the platform this build is for; usable once the shell runs.
std::unique_ptr<shell::Clipboard> make_desktop_clipboard();

}  // namespace corvana
