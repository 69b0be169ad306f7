/*
 * Exercises a store that keeps named JSON objects as files in one directory, working on real files
 * inside a temporary directory. The tests lay out good, damaged, oversized, linked or special
 * files by hand, call load or save, then compare the result or the exact error text with what is
 * left on disk. Order matters within a test: a load that meets bad content moves the file aside,
 * so the next load or save starts from what the first one left. The closing tests cover which
 * names are accepted and how the data directory follows from two environment variables.
 */
#include "shell/json_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "support/case_names.h"
#include "shell/ipc/json_limits.h"
#include "support/temp_dir.h"

namespace corvana::shell {
namespace {

using Json = nlohmann::ordered_json;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string rather than an error.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(JsonStore, MissingFileLoadsAsEmptyObject) {
  TempDir dir;
  // The "data" folder is not created here, so the load has to cope with a missing directory as
  // well as a missing file.
  JsonStore store(dir.path() / "data");
  auto content = store.load("corvana-settings.json");
  ASSERT_TRUE(content.has_value()) << content.error();
  EXPECT_EQ(*content, Json::object());
}

TEST(JsonStore, SaveCreatesTheDirectoryAndKeepsMemberOrder) {
  TempDir dir;
  JsonStore store(dir.path() / "nested" / "dev.corvana.Corvana");
  // The members are deliberately not in alphabetical order. Json is nlohmann's ordered_json, which
  // keeps insertion order, while the default json type would put "alpha" first. The null member
  // must survive too rather than be dropped.
  const auto content = Json::parse(R"({"zeta":1,"alpha":"ü","selected_device":null,"mid":[1,2]})");
  ASSERT_TRUE(store.save("corvana-settings.json", content).has_value());

  auto loaded = store.load("corvana-settings.json");
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  // Comparing the dumped text pins the member order and the unescaped "ü" as well as the values.
  EXPECT_EQ(loaded->dump(), R"({"zeta":1,"alpha":"ü","selected_device":null,"mid":[1,2]})");
}

TEST(JsonStore, SaveReplacesTheWholeFileAndLeavesNoTemporaryFile) {
  TempDir dir;
  JsonStore store(dir.path());
  ASSERT_TRUE(store.save("s.json", Json::parse(R"({"a":1,"b":2})")).has_value());
  // The second object shares no member with the first, so a save that merged instead of replacing
  // would leave "a" and "b" behind.
  ASSERT_TRUE(store.save("s.json", Json::parse(R"({"c":3})")).has_value());
  EXPECT_EQ(Json::parse(read_text(dir.path() / "s.json")), Json::parse(R"({"c":3})"));
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  // Counting the directory entries finds a leftover whatever its name, so the test need not know
  // how the store names its temporary files.
  EXPECT_EQ(files, 1);
}

TEST(JsonStore, FailedSaveLeavesNoTemporaryFileBehind) {
  TempDir dir;
  JsonStore store(dir.path());
  // A directory in the file's place makes the final rename fail, for root as for anyone.
  std::filesystem::create_directories(dir.path() / "s.json" / "inside");
  auto saved = store.save("s.json", Json::parse(R"({"a":1})"));
  ASSERT_FALSE(saved.has_value());
  // rfind with position 0 can match only at the start, which makes this a prefix test. What
  // follows the prefix is left open, so the wording of the system's reason is not pinned.
  EXPECT_EQ(saved.error().rfind("Failed to write store file 's.json': ", 0), 0u) << saved.error();
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  // The one entry allowed is the s.json directory itself.
  EXPECT_EQ(entries, 1);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "s.json" / "inside"));
}

// One file content that must be refused; text is written to the file as it stands.
struct BadFileCase {
  const char* description;
  const char* text;
};
class JsonStoreRejects : public testing::TestWithParam<BadFileCase> {};

// Kept aside, never deleted, and the next load starts from nothing, so that saving works again.
TEST_P(JsonStoreRejects, FileThatIsNotAnObjectIsKeptAsideAndTheNextLoadIsEmpty) {
  TempDir dir;
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the store reads it.
  std::ofstream(dir.path() / "s.json") << GetParam().text;
  JsonStore store(dir.path());
  auto content = store.load("s.json");
  ASSERT_FALSE(content.has_value());
  EXPECT_EQ(content.error(), "Store file 's.json' is not a JSON object; it was kept as 's.json.broken'");
  EXPECT_EQ(read_text(dir.path() / "s.json.broken"), GetParam().text);
  // The bad file has been moved away, so this load takes the missing-file path. Comparing the
  // whole result with a value holds only if the load succeeded and the content matches.
  EXPECT_EQ(store.load("s.json"), Json::object());
  ASSERT_TRUE(store.save("s.json", Json::parse(R"({"a":1})")).has_value());
  EXPECT_EQ(store.load("s.json"), Json::parse(R"({"a":1})"));
}

// The first two are valid JSON but not objects, and the last two do not parse; all four give the
// same message. An empty file therefore counts as bad content, unlike a missing one, which loads
// as an empty object.
INSTANTIATE_TEST_SUITE_P(Cases, JsonStoreRejects,
                         testing::Values(BadFileCase{"array", "[1,2]"}, BadFileCase{"number", "42"},
                                         BadFileCase{"broken json", "{\"a\":"}, BadFileCase{"empty file", ""}),
                         DescriptionName());

TEST(JsonStore, AFileTooDeepOrTooLargeIsKeptAsideUnparsedAndAnEarlierOneIsNeverReplaced) {
  TempDir dir;
  JsonStore store(dir.path());
  const auto path = dir.path() / "s.json";
  // The file is 40006 bytes long: 5 for {"a":, 20000 opening and 20000 closing brackets, and the
  // final brace. It is far below the size limit, so only the nesting can be the reason for
  // refusal.
  std::ofstream(path) << "{\"a\":" + std::string(20000, '[') + std::string(20000, ']') + "}";
  EXPECT_EQ(store.load("s.json").error(),
            "Store file 's.json' JSON text is nested deeper than 64 levels; it was kept as 's.json.broken'");
  // The load above moved the first file away, so this creates a new s.json.
  std::ofstream(path) << "{}";
  // Growing the file pads it with zero bytes up to 16777217, one more than the limit, without the
  // test having to write 16 MiB itself.
  std::filesystem::resize_file(path, kStoreFileLimits.max_bytes + 1);
  // The name s.json.broken is already taken by the first file, so the second one gets a number
  // instead of overwriting it.
  EXPECT_EQ(store.load("s.json").error(),
            "Store file 's.json' is larger than 16777216 bytes; it was kept as 's.json.2.broken'");
  // The size identifies the deeply nested file, which shows that the second refusal did not
  // replace it.
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "s.json.broken"), 40006u);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A FIFO would keep the read waiting for a writer, and /dev/zero never ends: neither is read, and
// neither is moved, since it is not a file whose content went bad.
TEST(JsonStore, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  TempDir dir;
  JsonStore store(dir.path());
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.json").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero.json");
  std::filesystem::create_directory(dir.path() / "folder.json");
  for (const char* name : {"fifo.json", "zero.json", "folder.json"}) {
    EXPECT_EQ(store.load(name).error(), fmt::format("Failed to read store file '{}': Not a regular file", name));
    // symlink_status looks at the entry itself without following it, so for zero.json it is the
    // link that must still be in place, not the device behind it.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(dir.path() / name))) << name;
  }
}

TEST(JsonStore, ContentNestedTooDeepIsNotSaved) {
  TempDir dir;
  JsonStore store(dir.path());
  auto deep = Json::object();
  // The 70 nested arrays sit inside an object, which makes 71 levels and exceeds the 64 allowed on
  // load. Saving them would produce a file that the next load sets aside.
  deep["a"] = Json::parse(std::string(70, '[') + std::string(70, ']'));
  EXPECT_EQ(store.save("s.json", deep).error(),
            "Failed to write store file 's.json': JSON text is nested deeper than 64 levels");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "s.json"));
}

// Dotfile managers keep the settings as a link into their own folder: the link stays, and the
// target is replaced atomically where it lives.
TEST(JsonStore, ALinkedFileIsWrittenThroughToItsTarget) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "dotfiles");
  std::filesystem::create_directories(dir.path() / "data");
  const auto target = dir.path() / "dotfiles" / "settings.json";
  std::ofstream(target) << R"({"keep":true})";
  std::filesystem::create_symlink(target, dir.path() / "data" / "s.json");
  // The second argument is the folder that link targets must stay within. Passing the temporary
  // root covers both "data" and "dotfiles".
  JsonStore store(dir.path() / "data", dir.path());
  auto loaded = store.load("s.json");
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  (*loaded)["selected_device"] = "Mic";
  ASSERT_TRUE(store.save("s.json", *loaded).has_value());

  // Renaming a new file over the link's own path would have turned it into a regular file, so this
  // shows that the save resolved the link first.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "data" / "s.json"));
  EXPECT_EQ(Json::parse(read_text(target)), Json::parse(R"({"keep":true,"selected_device":"Mic"})"));
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path() / "dotfiles")) ++entries;
  EXPECT_EQ(entries, 1) << "no temporary file left beside the target";

  // A link whose target does not exist yet gets it created by the first save.
  std::filesystem::create_symlink(dir.path() / "dotfiles" / "new.json", dir.path() / "data" / "n.json");
  ASSERT_TRUE(store.save("n.json", Json::parse(R"({"b":2})")).has_value());
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "data" / "n.json"));
  EXPECT_EQ(Json::parse(read_text(dir.path() / "dotfiles" / "new.json")), Json::parse(R"({"b":2})"));
}

// A link may lead anywhere: a save writes through it only to a regular file of the user's inside
// their own folders, and replaces nothing else, a FIFO or a device least of all.
TEST(JsonStore, ASaveThroughALinkToAnythingButTheUsersOwnRegularFileIsRefused) {
  // "elsewhere" is a sibling of "home", so a link into it leaves the folder the store is given,
  // while "data" and the first FIFO lie inside it.
  TempDir dir;
  const auto home = dir.path() / "home";
  const auto data = home / "data";
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(dir.path() / "elsewhere");
  ASSERT_EQ(::mkfifo((home / "fifo").c_str(), 0600), 0);
  std::ofstream(dir.path() / "elsewhere" / "settings.json") << R"({"keep":true})";
  std::filesystem::create_symlink(home / "fifo", data / "fifo.json");
  std::filesystem::create_symlink("/dev/null", data / "null.json");
  std::filesystem::create_symlink(dir.path() / "elsewhere" / "settings.json", data / "outside.json");
  // This FIFO lies directly in the store's folder, so the refusal has to cover the file itself and
  // not just link targets.
  ASSERT_EQ(::mkfifo((data / "own_fifo.json").c_str(), 0600), 0);
  JsonStore store(data, home);

  struct Case {
    const char* name;
    std::string reason;
  };
  // /dev/null is outside the home folder as well, yet the expected reason is its file type, so
  // that reason takes precedence over the location.
  const std::vector<Case> cases = {
      {"fifo.json", "it is not a regular file"},
      {"null.json", "it is not a regular file"},
      {"own_fifo.json", "it is not a regular file"},
      {"outside.json",
       "its link leads outside the user's folders, to '" + (dir.path() / "elsewhere" / "settings.json").string() + "'"},
  };
  for (const auto& c : cases) {
    const auto saved = store.save(c.name, Json::parse(R"({"a":1})"));
    ASSERT_FALSE(saved) << c.name << " was written";
    EXPECT_EQ(saved.error(), fmt::format("Failed to write store file '{}': {}", c.name, c.reason));
  }
  // Checking the type afterwards matters because an atomic replace would swap a FIFO for a regular
  // file without ever writing into it.
  EXPECT_TRUE(std::filesystem::is_fifo(home / "fifo"));
  EXPECT_TRUE(std::filesystem::is_fifo(data / "own_fifo.json"));
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  EXPECT_EQ(read_text(dir.path() / "elsewhere" / "settings.json"), R"({"keep":true})");
  for (const char* link : {"fifo.json", "null.json", "outside.json"})
    EXPECT_TRUE(std::filesystem::is_symlink(data / link));
}

// A link whose target went bad is what is set aside: the target, wherever it is, stays as it was.
TEST(JsonStore, ALinkToABrokenFileIsSetAsideItselfAndItsTargetLeftAlone) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "data");
  std::filesystem::create_directories(dir.path() / "elsewhere");
  const auto target = dir.path() / "elsewhere" / "notes.txt";
  std::ofstream(target) << "not json";
  std::filesystem::create_symlink(target, dir.path() / "data" / "s.json");
  JsonStore store(dir.path() / "data");
  // The message is about the content, so load does follow the link out of the data folder to read
  // it.
  EXPECT_EQ(store.load("s.json").error(), "Store file 's.json' is not a JSON object; it was kept as 's.json.broken'");
  EXPECT_EQ(read_text(target), "not json");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "data" / "s.json.broken"));
  // A plain exists would follow the link; symlink_status also notices a link that was left behind.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.path() / "data" / "s.json")));
  EXPECT_EQ(store.load("s.json").value(), Json::object());
}

// A name and whether it is accepted; the same answer is expected from the name check, save and
// load.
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
  // For an accepted name this reads what the save just wrote. A refused name must give an error,
  // not the empty object that a missing file gives.
  EXPECT_EQ(store.load(c.name).has_value(), c.plain);
}

// "a..b.json" shows that two dots matter only as a whole name or path part. The absolute case
// counts because joining a directory with an absolute path yields the absolute path alone.
INSTANTIATE_TEST_SUITE_P(Cases, StoreFileNames,
                         testing::Values(NameCase{"plain", "corvana-settings.json", true},
                                         NameCase{"dots inside", "a..b.json", true}, NameCase{"empty", "", false},
                                         NameCase{"dot", ".", false}, NameCase{"parent", "..", false},
                                         NameCase{"parent path", "../escape.json", false},
                                         NameCase{"absolute", "/etc/passwd", false},
                                         NameCase{"sub folder", "a/b.json", false}),
                         DescriptionName());

TEST(DataDirectory, FollowsXdgDataHomeThenHome) {
  // Builds a lookup function that stands in for the process environment, so the test neither reads
  // nor changes the real one. The values are captured by copy because the parameters are gone once
  // env returns.
  auto env = [](std::optional<std::string> data_home, std::optional<std::string> home) {
    return [=](const char* name) -> std::optional<std::string> {
      return std::string_view(name) == "XDG_DATA_HOME" ? data_home
             : std::string_view(name) == "HOME"        ? home
                                                       : std::nullopt;
    };
  };
  EXPECT_EQ(data_directory(env("/x/data", "/home/u"), "dev.corvana.Corvana"), "/x/data/dev.corvana.Corvana");
  EXPECT_EQ(data_directory(env(std::nullopt, "/home/u"), "dev.corvana.Corvana"),
            "/home/u/.local/share/dev.corvana.Corvana");
  // A relative XDG_DATA_HOME is treated as if it were unset, so the path falls back to the one
  // under HOME.
  EXPECT_EQ(data_directory(env("relative/data", "/home/u"), "dev.corvana.Corvana"),
            "/home/u/.local/share/dev.corvana.Corvana");
}

}  // namespace
}  // namespace corvana::shell
