#include "recorder/recordings_folder.h"

#include <gtest/gtest.h>

#include "support/case_names.h"

#include <map>

namespace corvana::recorder {
namespace {

struct FolderCase {
  const char* description;
  std::map<std::string, std::string> environment;
  std::optional<std::string> user_database_home;
  const char* expected;
};

class ResolveRecordingsFolder : public testing::TestWithParam<FolderCase> {};

TEST_P(ResolveRecordingsFolder, PicksTheFirstUsableHome) {
  const FolderCase& c = GetParam();
  const HomeSources sources{
      .environment = [&](const char* name) -> std::optional<std::string> {
        const auto found = c.environment.find(name);
        return found == c.environment.end() ? std::nullopt : std::optional(found->second);
      },
      .user_database_home = [&] { return c.user_database_home; },
      .temporary_directory = [] { return std::filesystem::path("/system-tmp"); },
  };
  EXPECT_EQ(resolve_recordings_folder(sources), std::filesystem::path(c.expected)) << c.description;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ResolveRecordingsFolder,
    testing::Values(
        FolderCase{"HOME set", {{"HOME", "/home/me"}}, "/home/db", "/home/me/Documents/Corvana"},
        FolderCase{"HOME empty", {{"HOME", ""}}, "/home/db", "/home/db/Documents/Corvana"},
        FolderCase{"HOME unset", {}, "/home/db", "/home/db/Documents/Corvana"},
        FolderCase{"no home anywhere, TMPDIR set", {{"TMPDIR", "/tmp/x"}}, std::nullopt, "/tmp/x/Documents/Corvana"},
        FolderCase{"empty database home", {{"HOME", ""}}, "", "/system-tmp/Documents/Corvana"},
        FolderCase{"empty TMPDIR", {{"TMPDIR", ""}}, std::nullopt, "/system-tmp/Documents/Corvana"}),
    DescriptionName{});

TEST(SystemHomeSources, ReadTheRealProcess) {
  const auto folder = resolve_recordings_folder(system_home_sources());
  EXPECT_EQ(folder.filename(), "Corvana");
  EXPECT_EQ(folder.parent_path().filename(), "Documents");
  EXPECT_TRUE(folder.is_absolute());
}

}  // namespace
}  // namespace corvana::recorder
