#include "app/dev_server.h"

#include <gtest/gtest.h>

#include "support/case_names.h"

namespace corvana::app {
namespace {

struct DevServerCase {
  const char* description;
  const char* value;
  bool development_build;
  const char* url;
};
class DevServerAddress : public testing::TestWithParam<DevServerCase> {};

TEST_P(DevServerAddress, OnlyADevelopmentBuildLeavesTheEmbeddedFiles) {
  EXPECT_EQ(dev_server_url(GetParam().value, GetParam().development_build), GetParam().url);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DevServerAddress,
    testing::Values(DevServerCase{"development_unset", nullptr, true, ""},
                    DevServerCase{"development_empty", "", true, ""}, DevServerCase{"development_zero", "0", true, ""},
                    DevServerCase{"development_one", "1", true, "http://localhost:1420"},
                    DevServerCase{"development_url", "http://127.0.0.1:5173", true, "http://127.0.0.1:5173"},
                    DevServerCase{"release_unset", nullptr, false, ""}, DevServerCase{"release_one", "1", false, ""},
                    DevServerCase{"release_url", "https://attacker.example", false, ""}),
    DescriptionName());

// CMake marks debug builds, the ones without NDEBUG; release builds define NDEBUG.
TEST(DevServerBuild, OnlyDebugBuildsAreDevelopmentBuilds) {
#ifdef NDEBUG
  EXPECT_FALSE(development_build());
#else
  EXPECT_TRUE(development_build());
#endif
}

}  // namespace
}  // namespace corvana::app
