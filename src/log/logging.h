#pragma once

#include <spdlog/logger.h>

namespace corvana::log {

// Environment variables read once by init_logging().
inline constexpr const char* kLevelVariable = "CORVANA_LOG";        // "info", "recorder=info,shell=debug", …
inline constexpr const char* kColorVariable = "CORVANA_LOG_COLOR";  // "always", "never", else only on a terminal

// Sets up the one logging facility: records to standard error, errors only unless the level
// variable says otherwise. Calling it twice is a programming error and aborts the process.
void init_logging();

// The program's loggers. Usable before init_logging() (tests), with spdlog's defaults.
spdlog::logger& recorder();
spdlog::logger& shell();

}  // namespace corvana::log
