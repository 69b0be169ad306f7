#pragma once

#include <expected>
#include <functional>
#include <string>

#include "shell/shell_api.h"

namespace corvana::platform {

// Builds the application from `config` and runs its event loop on this thread until the
// application exits. Answers the exit code, or why the application could not be built or set up.
// Runs `task` on the main loop, soon; any thread may call it. A task posted after the loop ended
// never runs.
void post_to_main_loop(std::function<void()> task);

std::expected<int, std::string> run_shell(const shell::ShellConfig& config, shell::ShellHandlers handlers);

}  // namespace corvana::platform
