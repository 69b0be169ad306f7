/*
 * Keeps the program's two loggers in spdlog's registry, both writing to one shared standard error
 * sink. recorder() and shell() look them up by name on each call, and create a plain one when
 * init_logging() has not run yet.
 */
#include "log/logging.h"

#include <spdlog/cfg/helpers.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace corvana::log {
namespace {

constexpr const char* kRecorder = "recorder";
constexpr const char* kShell = "shell";

spdlog::color_mode color_mode_from(const char* setting) {
  const std::string_view value = setting ? setting : "";
  if (value == "always") return spdlog::color_mode::always;
  if (value == "never") return spdlog::color_mode::never;
  return spdlog::color_mode::automatic;
}

spdlog::logger& named(const char* name) {
  if (auto existing = spdlog::get(name)) return *existing;
  return *spdlog::stderr_color_mt(name);
}

}  // namespace

void init_logging() {
  static bool initialised = false;
  if (initialised) {
    std::fputs("logging initialised twice\n", stderr);
    std::abort();
  }
  initialised = true;

  auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(color_mode_from(std::getenv(kColorVariable)));
  // An earlier call to recorder() or shell() may have registered these names, and register_logger
  // throws on a duplicate.
  spdlog::drop_all();
  for (const char* name : {kRecorder, kShell}) spdlog::register_logger(std::make_shared<spdlog::logger>(name, sink));

  // Set before the variable is read, since it would otherwise overwrite the levels loaded from it.
  spdlog::set_level(spdlog::level::err);
  if (const char* levels = std::getenv(kLevelVariable)) spdlog::cfg::helpers::load_levels(levels);
}

spdlog::logger& recorder() { return named(kRecorder); }
spdlog::logger& shell() { return named(kShell); }

}  // namespace corvana::log
