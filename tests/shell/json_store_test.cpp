#include "shell/json_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "case_names.h"
#include "temp_dir.h"

namespace corvana::shell {
namespace {

using Json = nlohmann::ordered_json;

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(JsonStore, MissingFileLoadsAsEmptyObject) {
  TempDir dir;
  JsonStore store(dir.path() / "data");
  auto content = store.load("corvana-settings.json");
  ASSERT_TRUE(content.has_value()) << content.error();
  EXPECT_EQ(*content, Json::object());
}

TEST(JsonStore, SaveCreatesTheDirectoryAndKeepsMemberOrder) {
  TempDir dir;
  JsonStore store(dir.path() / "nested" / "dev.corvana.Corvana");
  const auto content = Json::parse(R"({"zeta":1,"alpha":"ü","selected_device":null,"mid":[1,2]})");
  ASSERT_TRUE(store.save("corvana-settings.json", content).has_value());

  auto loaded = store.load("corvana-settings.json");
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(loaded->dump(), R"({"zeta":1,"alpha":"ü","selected_device":null,"mid":[1,2]})");
}

TEST(JsonStore, SaveReplacesTheWholeFileAndLeavesNoTemporaryFile) {
  TempDir dir;
  JsonStore store(dir.path());
  ASSERT_TRUE(store.save("s.json", Json::parse(R"({"a":1,"b":2})")).has_value());
  ASSERT_TRUE(store.save("s.json", Json::parse(R"({"c":3})")).has_value());
  EXPECT_EQ(Json::parse(read_text(dir.path() / "s.json")), Json::parse(R"({"c":3})"));
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1);
}

TEST(JsonStore, FailedSaveLeavesNoTemporaryFileBehind) {
  TempDir dir;
  JsonStore store(dir.path());
  // A directory in the file's place makes the final rename fail, for root as for anyone.
  std::filesystem::create_directories(dir.path() / "s.json" / "inside");
  auto saved = store.save("s.json", Json::parse(R"({"a":1})"));
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().rfind("Failed to write store file 's.json': ", 0), 0u) << saved.error();
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "s.json" / "inside"));
}

struct BadFileCase {
  const char* description;
  const char* text;
};
class JsonStoreRejects : public testing::TestWithParam<BadFileCase> {};

TEST_P(JsonStoreRejects, FileThatIsNotAnObject) {
  TempDir dir;
  std::ofstream(dir.path() / "s.json") << GetParam().text;
  JsonStore store(dir.path());
  auto content = store.load("s.json");
  ASSERT_FALSE(content.has_value());
  EXPECT_EQ(content.error(), "Store file 's.json' is not a JSON object");
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonStoreRejects,
                         testing::Values(BadFileCase{"array", "[1,2]"}, BadFileCase{"number", "42"},
                                         BadFileCase{"broken json", "{\"a\":"}, BadFileCase{"empty file", ""}),
                         DescriptionName());

struct NameCase {
  const char* description;
  const char* name;
  bool plain;
};
class StoreFileNames : public testing::TestWithParam<NameCase> {};

TEST_P(StoreFileNames, OnlyPlainNamesAreUsed) {
  const auto& c = GetParam();
  EXPECT_EQ(is_plain_file_name(c.name), c.plain);
  TempDir dir;
  JsonStore store(dir.path() / "data");
  EXPECT_EQ(store.save(c.name, Json::object()).has_value(), c.plain);
  EXPECT_EQ(store.load(c.name).has_value(), c.plain);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreFileNames,
                         testing::Values(NameCase{"plain", "corvana-settings.json", true},
                                         NameCase{"dots inside", "a..b.json", true},
                                         NameCase{"empty", "", false}, NameCase{"dot", ".", false},
                                         NameCase{"parent", "..", false},
                                         NameCase{"parent path", "../escape.json", false},
                                         NameCase{"absolute", "/etc/passwd", false},
                                         NameCase{"sub folder", "a/b.json", false}),
                         DescriptionName());

TEST(DataDirectory, FollowsXdgDataHomeThenHome) {
  auto env = [](std::optional<std::string> data_home, std::optional<std::string> home) {
    return [=](const char* name) -> std::optional<std::string> {
      return std::string_view(name) == "XDG_DATA_HOME" ? data_home : std::string_view(name) == "HOME" ? home : std::nullopt;
    };
  };
  EXPECT_EQ(data_directory(env("/x/data", "/home/u"), "dev.corvana.Corvana"), "/x/data/dev.corvana.Corvana");
  EXPECT_EQ(data_directory(env(std::nullopt, "/home/u"), "dev.corvana.Corvana"),
            "/home/u/.local/share/dev.corvana.Corvana");
  EXPECT_EQ(data_directory(env("relative/data", "/home/u"), "dev.corvana.Corvana"),
            "/home/u/.local/share/dev.corvana.Corvana");
}

}  // namespace
}  // namespace corvana::shell
