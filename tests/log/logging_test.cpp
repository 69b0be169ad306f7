/*
 * Checks how the level and colour variables in the environment set up the two loggers, recorder()
 * and shell(), and that a second set-up is fatal. The bodies run inside EXPECT_EXIT or
 * EXPECT_DEATH, so the parent sees only a child's exit status and standard error.
 */
#include "log/logging.h"

#include <gtest/gtest.h>

#include "support/case_names.h"

#include <cstdlib>

namespace corvana::log {
namespace {

// init_logging() may run once per process, so every case runs in a child of its own.
struct LevelCase {
  const char* description;
  const char* setting;  // nullptr: the variable is unset
  spdlog::level::level_enum recorder;
  spdlog::level::level_enum shell;
};

class LevelFilter : public testing::TestWithParam<LevelCase> {};

// The child folds both level checks into its exit status, because a failed EXPECT inside it would
// not count in the parent.
TEST_P(LevelFilter, IsReadFromTheEnvironmentOnce) {
  const LevelCase c = GetParam();
  EXPECT_EXIT(
      {
        if (c.setting)
          setenv(kLevelVariable, c.setting, 1);
        else
          unsetenv(kLevelVariable);
        init_logging();
        setenv(kLevelVariable, "trace", 1);  // read once: later changes do nothing
        const bool ok = recorder().level() == c.recorder && shell().level() == c.shell;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// A bare level sets both loggers and a name=level part sets one: "warn,shell=debug" leaves
// recorder at warn and shell at debug. Where nothing usable is given, the level is err.
INSTANTIATE_TEST_SUITE_P(
    Settings, LevelFilter,
    testing::Values(LevelCase{"unset", nullptr, spdlog::level::err, spdlog::level::err},
                    LevelCase{"empty", "", spdlog::level::err, spdlog::level::err},
                    LevelCase{"info", "info", spdlog::level::info, spdlog::level::info},
                    LevelCase{"recorder info", "recorder=info", spdlog::level::info, spdlog::level::err},
                    LevelCase{"warn and shell debug", "warn,shell=debug", spdlog::level::warn, spdlog::level::debug},
                    LevelCase{"unknown level", "recorder=nonsense", spdlog::level::err, spdlog::level::err}),
    corvana::DescriptionName{});

// The pattern is anchored at both ends, so an escape character before the record or output after
// it, such as either suppressed message, fails the match.
TEST(Logging, WritesRecordsToStandardErrorWithoutColourWhenAsked) {
  EXPECT_EXIT(
      {
        setenv(kLevelVariable, "recorder=info", 1);
        setenv(kColorVariable, "never", 1);
        init_logging();
        recorder().info("Recording started: /tmp/x.wav");
        recorder().debug("not shown");
        shell().info("not shown either");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^[^\x1b]*\\[recorder\\] \\[info\\] Recording started: /tmp/x.wav\n$");
}

// The text is matched against the child's standard error, so dying for another reason fails too.
TEST(Logging, InitialisingTwiceStopsTheProcess) {
  EXPECT_DEATH(
      {
        init_logging();
        init_logging();
      },
      "logging initialised twice");
}

}  // namespace
}  // namespace corvana::log
