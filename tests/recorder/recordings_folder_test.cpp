/*
 * Checks where recordings are kept and how that folder is shown to the user. The lookups of
 * environment, user database and temporary folder are passed in as functions through HomeSources,
 * so a test can describe a machine without changing the real process. A usable home decides first;
 * without one come the private runtime folder, the private cache folder and finally a folder of
 * the user's own under the temporary one. That last part runs on real folders, because owner and
 * permissions decide there and resolving may create a folder.
 */
#include "recorder/recordings_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/case_names.h"
#include "support/temp_dir.h"

#include <map>

namespace corvana::recorder {
namespace {

struct FolderCase {
  const char* description;
  // A variable that is missing from the map counts as unset, which is different from one that is
  // present and empty.
  std::map<std::string, std::string> environment;
  std::optional<std::string> user_database_home;
  const char* expected;
};

class ResolveRecordingsFolder : public testing::TestWithParam<FolderCase> {};

TEST_P(ResolveRecordingsFolder, PicksTheFirstUsableHome) {
  const FolderCase& c = GetParam();
  // The functions refer to the case by reference, which is fine because the parameter outlives the
  // call. The temporary folder is a made-up path that no case expects, so a wrong fall-through
  // would show.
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

// HOME wins over the user database whenever it is usable. Paths are compared element by element,
// so the last case also shows that HOME is taken as written: "/home/./me" is not tidied to
// "/home/me".
INSTANTIATE_TEST_SUITE_P(
    Sources, ResolveRecordingsFolder,
    testing::Values(
        FolderCase{"HOME set", {{"HOME", "/home/me"}}, "/home/db", "/home/me/Documents/Corvana"},
        FolderCase{"HOME empty", {{"HOME", ""}}, "/home/db", "/home/db/Documents/Corvana"},
        FolderCase{"HOME unset", {}, "/home/db", "/home/db/Documents/Corvana"},
        FolderCase{"HOME written with a dot", {{"HOME", "/home/./me"}}, "/home/db", "/home/./me/Documents/Corvana"}),
    DescriptionName{});

// With no home the recordings never go to a folder another user could have made first: the
// runtime or cache folder when only the user can enter it, else a private folder of its own in
// the temporary folder.
class NoHome : public testing::Test {
 protected:
  // The returned functions read environment_ through the fixture, so the result must not outlive
  // it, and a later call also changes what sources returned earlier will answer. The tests use
  // each result at once.
  HomeSources sources(std::map<std::string, std::string> environment) {
    environment_ = std::move(environment);
    return HomeSources{
        .environment = [this](const char* name) -> std::optional<std::string> {
          const auto found = environment_.find(name);
          return found == environment_.end() ? std::nullopt : std::optional(found->second);
        },
        .user_database_home = [] { return std::optional<std::string>(""); },
        .temporary_directory = [this] { return tmp(); },
    };
  }
  std::filesystem::path tmp() const { return dir_.path() / "tmp"; }
  // lstat looks at the entry itself, so a link to a private folder does not pass. The mask 077
  // covers the rights of group and others: mode 0700 gives 0 and passes, 0750 leaves 050 and
  // fails.
  static bool private_to_me(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
           (info.st_mode & 077) == 0;
  }
  void SetUp() override {
    std::filesystem::create_directories(tmp());
    std::filesystem::permissions(tmp(), std::filesystem::perms::all);  // shared, as /tmp is
  }

  TempDir dir_;
  std::map<std::string, std::string> environment_;
};

TEST_F(NoHome, TakesAPrivateRuntimeOrCacheFolder) {
  const auto runtime = dir_.path() / "run";
  const auto cache = dir_.path() / "cache";
  std::filesystem::create_directory(runtime);
  std::filesystem::create_directory(cache);
  // Set explicitly, because the mode of a newly created folder depends on the process's
  // file-creation mask and may let others in.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  std::filesystem::permissions(cache, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  // Both folders qualify here, so the answer also fixes the order: runtime before cache.
  EXPECT_EQ(
      resolve_recordings_folder(sources({{"XDG_RUNTIME_DIR", runtime.string()}, {"XDG_CACHE_HOME", cache.string()}})),
      runtime / "Documents" / "Corvana");
  // Opening the runtime folder to everyone is the one change between the two calls, so the switch
  // to the cache folder can come from nothing else.
  std::filesystem::permissions(runtime, std::filesystem::perms::all);
  EXPECT_EQ(
      resolve_recordings_folder(sources({{"XDG_RUNTIME_DIR", runtime.string()}, {"XDG_CACHE_HOME", cache.string()}})),
      cache / "Documents" / "Corvana")
      << "a runtime folder others can enter is not taken";
}

TEST_F(NoHome, MakesAPrivateFolderInTheTemporaryFolderAndNeverTakesAnothersFolder) {
  // The name carries the user id, for instance "corvana-1000" for user 1000, which lets a later
  // call find the same folder again.
  const auto own = tmp() / ("corvana-" + std::to_string(::getuid()));
  EXPECT_EQ(resolve_recordings_folder(sources({})), own / "Documents" / "Corvana");
  EXPECT_TRUE(private_to_me(own));
  // The recordings must sit inside the private folder and not directly in the shared one.
  EXPECT_FALSE(std::filesystem::exists(tmp() / "Documents"));
  EXPECT_EQ(resolve_recordings_folder(sources({{"TMPDIR", tmp().string()}})), own / "Documents" / "Corvana")
      << "the user's own folder is taken again";

  // Made first with access for others (as another user would leave it): a fresh folder instead.
  std::filesystem::permissions(own, std::filesystem::perms::all);
  const auto fresh = resolve_recordings_folder(sources({}));
  EXPECT_NE(fresh, own / "Documents" / "Corvana");
  // The name of the fresh folder is not known in advance, so it is checked by position: three
  // steps up from tmp/<fresh>/Documents/Corvana lead to tmp, and two steps up lead to the folder
  // that must be private.
  EXPECT_EQ(fresh.parent_path().parent_path().parent_path(), tmp());
  EXPECT_TRUE(private_to_me(fresh.parent_path().parent_path()));
}

TEST(ShownRecordingsFolder, WritesTheUsualFolderInTheHomeWithATilde) {
  const HomeSources sources{
      .environment = [](const char* name) -> std::optional<std::string> {
        return std::string_view(name) == "HOME" ? std::optional<std::string>("/home/me") : std::nullopt;
      },
      .user_database_home = [] { return std::optional<std::string>("/home/db"); },
      .temporary_directory = [] { return std::filesystem::path("/tmp"); },
  };
  // The tilde stands for the home that the sources resolve to. HOME is set here and wins, so the
  // folder under the database home is shown in full, as is the one under the runtime folder.
  EXPECT_EQ(shown_recordings_folder("/home/me/Documents/Corvana", sources), "~/Documents/Corvana");
  EXPECT_EQ(shown_recordings_folder("/run/user/1000/Documents/Corvana", sources), "/run/user/1000/Documents/Corvana");
  EXPECT_EQ(shown_recordings_folder("/home/db/Documents/Corvana", sources), "/home/db/Documents/Corvana");
}

TEST(SystemHomeSources, ReadTheRealProcess) {
  const auto folder = resolve_recordings_folder(system_home_sources());
  // The home depends on the machine running the test, so just the last two parts of the path and
  // its being absolute are checked.
  EXPECT_EQ(folder.filename(), "Corvana");
  EXPECT_EQ(folder.parent_path().filename(), "Documents");
  EXPECT_TRUE(folder.is_absolute());
}

}  // namespace
}  // namespace corvana::recorder
