/*
 * Covers starting the program at login through a desktop entry, from the pure functions up to a
 * real launch. Table-driven cases check where the entry file belongs, how a path is escaped for
 * its Exec key, and whether a given text counts as switched on. The fixture tests then let
 * XdgAutostart write, read and remove that file in a temporary configuration folder, and the last
 * of them has GLib start a script from the written entry. Results carry either a value or an error
 * text, so comparing one with true or false also requires that the call succeeded.
 */
#include "platform/linux/desktop/xdg_autostart.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "support/case_names.h"
#include "platform/linux/desktop/autostart_entry.h"
#include "platform/linux/glib_ptr.h"
#include "support/temp_dir.h"

namespace corvana::platform {
namespace {

namespace fs = std::filesystem;

// Serves as both the entry's file name, with ".desktop" added, and its Icon value.
constexpr const char* kIdentifier = "dev.corvana.Corvana";

// The returned function owns its copy of the map, so it can outlive the argument. An absent name
// gives nullopt while a variable set to "" gives an empty string, which lets the cases tell unset
// from empty.
Environment environment_of(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const char* name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
}

// A file that cannot be opened reads as an empty string, so callers that expect particular text
// fail on the comparison rather than here.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

constexpr fs::perms kReadWrite = fs::perms::owner_read | fs::perms::owner_write;

// The temporary stream closes at the end of its statement, so the text is on disk before the mode
// changes. Setting the mode explicitly keeps it independent of the umask.
void write_file(const fs::path& path, std::string_view text, fs::perms mode = kReadWrite) {
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, mode);
}

fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions(); }

// desktop-file-validate's verdict: its output when it finds an error or a warning, else empty.
std::string validator_complaints(const fs::path& file) {
  // The single quotes protect spaces in the path, but the path itself must hold no single quote.
  // Standard error is merged in, since popen's read pipe carries standard output alone.
  const std::string command = "desktop-file-validate '" + file.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  // The exit status is only available from pclose, after the output has been read to its end.
  const int status = ::pclose(pipe);
  // The output is searched as well as the status, because a warning need not make the validator
  // exit with a failure.
  const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0 && output.find("error:") == std::string::npos &&
                     output.find("warning:") == std::string::npos;
  // A silent failure still yields text, so an empty result means no complaint. The number is the
  // raw wait status: exit code 1 shows as 256.
  return clean ? "" : output.empty() ? "exit status " + std::to_string(status) : output;
}

struct FileCase {
  const char* description;
  std::map<std::string, std::string> variables;
  const char* expected;
};

class AutostartFile : public testing::TestWithParam<FileCase> {};

// The lookup goes through the injected environment, so the variables of the machine running the
// test play no part.
TEST_P(AutostartFile, FollowsTheBaseDirectoryRules) {
  EXPECT_EQ(autostart_file(environment_of(GetParam().variables), kIdentifier), fs::path(GetParam().expected));
}

// XDG_CONFIG_HOME counts only when it is an absolute path; otherwise .config under HOME is used.
// With neither variable the home part is empty, and the result starts at "/.config".
INSTANTIATE_TEST_SUITE_P(Cases, AutostartFile,
                         testing::Values(FileCase{"XDG_CONFIG_HOME set",
                                                  {{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/a"}},
                                                  "/cfg/autostart/dev.corvana.Corvana.desktop"},
                                         FileCase{"XDG_CONFIG_HOME unset",
                                                  {{"HOME", "/home/a"}},
                                                  "/home/a/.config/autostart/dev.corvana.Corvana.desktop"},
                                         FileCase{"relative XDG_CONFIG_HOME is ignored",
                                                  {{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/home/a"}},
                                                  "/home/a/.config/autostart/dev.corvana.Corvana.desktop"},
                                         FileCase{"empty XDG_CONFIG_HOME is ignored",
                                                  {{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/a"}},
                                                  "/home/a/.config/autostart/dev.corvana.Corvana.desktop"},
                                         FileCase{
                                             "no home at all", {}, "/.config/autostart/dev.corvana.Corvana.desktop"}),
                         DescriptionName());

struct ExecCase {
  const char* description;
  const char* argument;
  const char* expected;
};

class ExecArgument : public testing::TestWithParam<ExecCase> {};

// Two layers of escaping add up. Quoting the argument turns a backslash into two, and the key
// file's own string escaping doubles each again, hence four. A double quote becomes \" in the
// first layer and \\" in the second, while a single quote or tilde needs only the surrounding
// quotes.
TEST_P(ExecArgument, QuotesAndEscapes) { EXPECT_EQ(exec_argument(GetParam().argument), GetParam().expected); }

// Expected values are the text as it stands in the file.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExecArgument,
    testing::Values(ExecCase{"plain path stays bare", "/usr/bin/corvana", "/usr/bin/corvana"},
                    ExecCase{"non-ASCII letters stay bare", "/opt/grün/corvana", "/opt/grün/corvana"},
                    ExecCase{"space quotes", "/home/a/My Apps/corvana", "\"/home/a/My Apps/corvana\""},
                    ExecCase{"quote dollar and backquote escaped", "/a\"b$c`d", "\"/a\\\\\"b\\\\$c\\\\`d\""},
                    ExecCase{"backslash takes four", "/a\\b", "\"/a\\\\\\\\b\""},
                    ExecCase{"single quote and tilde quote", "/a'b~c", "\"/a'b~c\""},
                    ExecCase{"empty argument quotes", "", "\"\""}),
    DescriptionName());

// The refused paths are a relative one, ones holding a newline, a tab, an equals sign or a percent
// sign, and one whose bytes are not valid UTF-8. Non-ASCII text is not itself the reason: "ü"
// passes in the launch test below.
TEST(AutostartEntryText, RefusesPathsAnEntryCannotCarry) {
  using Entry = std::expected<std::string, std::string>;
  const Entry refused = std::unexpected("The program's path cannot be written into a desktop entry");
  for (const std::string& path :
       {std::string("corvana"), std::string("/a\nb"), std::string("/a\tb"), std::string("/a=b/corvana"),
        std::string("/a/100%/corvana"), std::string("/a/\xff\xfe/corvana")}) {
    // Comparing whole results checks both that the path was refused and that the text is the same
    // for each reason.
    const Entry entry = autostart_entry({.name = "Corvana", .icon = kIdentifier, .executable = path});
    EXPECT_EQ(entry, refused) << path;
  }
}

struct ActiveCase {
  const char* description;
  const char* text;
  bool active;
};

class EntryActive : public testing::TestWithParam<ActiveCase> {};

// An entry is on when it has a Desktop Entry group, its TryExec program, if named, can be found,
// Hidden is not true and the GNOME switch is not false. Text that does not parse counts as off,
// not as an error.
TEST_P(EntryActive, ReadsWhatASessionWouldDo) { EXPECT_EQ(autostart_entry_active(GetParam().text), GetParam().active); }

// The TryExec cases consult the real file system and PATH, so they rely on /bin/sh being there and
// on sh being found in PATH. The Desktop Action case shows that Hidden matters only inside the
// main group.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryActive,
    testing::Values(
        ActiveCase{"plain entry", "[Desktop Entry]\nType=Application\nName=C\nExec=/bin/sh\n", true},
        ActiveCase{"TryExec present", "[Desktop Entry]\nType=Application\nName=C\nExec=/bin/sh\nTryExec=/bin/sh\n",
                   true},
        ActiveCase{"TryExec found in PATH", "[Desktop Entry]\nType=Application\nName=C\nExec=sh\nTryExec=sh\n", true},
        ActiveCase{"TryExec missing",
                   "[Desktop Entry]\nType=Application\nName=C\nExec=/nonexistent/corvana\n"
                   "TryExec=/nonexistent/corvana\n",
                   false},
        ActiveCase{"Hidden true", "[Desktop Entry]\nType=Application\nName=C\nExec=/bin/sh\nHidden=true\n", false},
        ActiveCase{"Hidden false", "[Desktop Entry]\nType=Application\nName=C\nExec=/bin/sh\nHidden=false\n", true},
        ActiveCase{"GNOME switch off",
                   "[Desktop Entry]\nType=Application\nName=C\nExec=/bin/sh\nX-GNOME-Autostart-enabled=false\n", false},
        ActiveCase{"GNOME switch on",
                   "[Desktop Entry]\nType=Application\nName=C\nExec=/bin/sh\nX-GNOME-Autostart-enabled=true\n", true},
        ActiveCase{"Hidden in another group only",
                   "[Desktop Entry]\nType=Application\nName=C\nExec=/bin/sh\n[Desktop Action x]\nHidden=true\n", true},
        ActiveCase{"no Desktop Entry group", "[Something]\nExec=/bin/sh\n", false},
        ActiveCase{"not a key file", "Exec=/bin/sh\n\x01\x02garbage", false}, ActiveCase{"empty file", "", false}),
    DescriptionName());

// Gives each test its own configuration folder, with only the path made up front. Tests rely on
// that folder not existing yet to show which calls create something.
class XdgAutostartFile : public testing::Test {
 protected:
  // First, since the paths below are made from it.
  TempDir dir_;
  fs::path config_ = dir_.path() / "config";
  // Built from config_, so it must stay declared after it: members are initialised in declaration
  // order.
  fs::path file_ = autostart_file(environment_of({{"XDG_CONFIG_HOME", config_.string()}}), kIdentifier);

  // The result of autostart_entry is handed on unchecked, so a refused path would surface from
  // XdgAutostart rather than here.
  XdgAutostart autostart_for(const fs::path& executable) {
    return XdgAutostart(file_,
                        autostart_entry({.name = "Corvana", .icon = kIdentifier, .executable = executable.native()}));
  }
};

TEST_F(XdgAutostartFile, OnWritesAValidEntryOffRemovesIt) {
  auto autostart = autostart_for("/bin/sh");
  EXPECT_EQ(autostart.enabled(), false);
  // Asking for the state must not create the folder as a side effect.
  EXPECT_FALSE(fs::exists(config_));

  EXPECT_EQ(autostart.set_enabled(true), true);
  EXPECT_EQ(read_file(file_),
            "[Desktop Entry]\nType=Application\nName=Corvana\nExec=/bin/sh\nTryExec=/bin/sh\n"
            "Icon=dev.corvana.Corvana\nTerminal=false\n");
  // Both the configuration folder and the autostart folder were missing, and each is created with
  // mode 0700.
  EXPECT_EQ(mode_of(config_), fs::perms::owner_all);
  EXPECT_EQ(mode_of(file_.parent_path()), fs::perms::owner_all);
  // The entry itself is 0644: read and write for the owner (0600) plus read for group (0040) and
  // others (0004).
  EXPECT_EQ(mode_of(file_), kReadWrite | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(validator_complaints(file_), "");
  EXPECT_EQ(autostart.enabled(), true);

  EXPECT_EQ(autostart.set_enabled(false), false);
  EXPECT_FALSE(fs::exists(file_));
  // Switching off with no file present succeeds, so callers need not check the state first.
  EXPECT_EQ(autostart.set_enabled(false), false);
}

// The file is changed behind the object's back between calls, so a state cached in XdgAutostart
// would fail here.
TEST_F(XdgAutostartFile, StateIsTheFilesNotTheLastChoice) {
  auto autostart = autostart_for("/bin/sh");
  ASSERT_EQ(autostart.set_enabled(true), true);
  fs::remove(file_);
  EXPECT_EQ(autostart.enabled(), false);

  write_file(file_, "[Desktop Entry]\nType=Application\nName=Corvana\nExec=/bin/sh\nHidden=true\n");
  EXPECT_EQ(autostart.enabled(), false);
  // Switching on again replaces an entry that was switched off by hand.
  EXPECT_EQ(autostart.set_enabled(true), true);
  EXPECT_EQ(read_file(file_).find("Hidden"), std::string::npos);

  // An entry with a different name and program still counts as on: the state depends on whether a
  // session would run the entry, not on its matching the text this object would write.
  write_file(file_, "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true\n");
  EXPECT_EQ(autostart.enabled(), true);
}

// Goes through a refused entry, a folder that cannot be created and an entry path that is a
// folder, each with its own error text.
TEST_F(XdgAutostartFile, FailuresAreReportedAndLeaveNothingBehind) {
  const std::string refusal = "The program's path cannot be written into a desktop entry";
  XdgAutostart refused(file_, std::unexpected(refusal));
  const std::expected<bool, std::string> expected = std::unexpected(refusal);
  // The refusal comes back word for word, without the "Failed to write" prefix, and before any
  // folder is made.
  EXPECT_EQ(refused.set_enabled(true), expected);
  EXPECT_FALSE(fs::exists(config_));

  // A file where the configuration folder should be: nothing can be written below it.
  write_file(config_, "not a folder");
  const auto written = autostart_for("/bin/sh").set_enabled(true);
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().starts_with("Failed to write the autostart entry: ")) << written.error();
  // Clears the plain file out of the way, since the next step needs a real folder at this path.
  fs::remove(config_);

  // A folder where the entry should be can be neither read nor removed as a file.
  fs::create_directories(file_ / "inside");
  auto autostart = autostart_for("/bin/sh");
  const auto read = autostart.enabled();
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(read.error().starts_with("Failed to read the autostart entry: ")) << read.error();
  const auto removed = autostart.set_enabled(false);
  ASSERT_FALSE(removed.has_value());
  EXPECT_TRUE(removed.error().starts_with("Failed to remove the autostart entry: ")) << removed.error();
  // The failed removal must not have deleted the folder's contents.
  EXPECT_TRUE(fs::exists(file_ / "inside"));
}

// The entry as a desktop launches it: GLib's launcher reads the file and starts the program at a
// path full of characters the Exec key reserves, which records its arguments and where it ran.
TEST_F(XdgAutostartFile, ASessionStartsTheProgramAtAHostilePath) {
  // Mixes characters that need escaping (double quote, dollar, backquote, backslash) with ones
  // that need only quoting. It holds no percent or equals sign, since those paths are refused
  // outright.
  const fs::path folder = dir_.path() / "My Apps \"q\" 's' $HOME `id` back\\slash ~ (x) ; & | # ü";
  fs::create_directories(folder);
  const fs::path program = folder / "corvana";
  const fs::path record = dir_.path() / "started.txt";
  // The script records its own path and its argument count. The record file sits outside the
  // hostile folder because its path is placed between single quotes in the script, and the
  // folder's name contains some. The owner's execute bit is needed for the launch.
  write_file(program, "#!/bin/sh\nprintf '%s|%s\\n' \"$0\" \"$#\" > '" + record.string() + "'\n", fs::perms::owner_all);

  auto autostart = autostart_for(program);
  ASSERT_EQ(autostart.set_enabled(true), true);
  EXPECT_EQ(validator_complaints(file_), "");

  GRefPtr<GDesktopAppInfo> info = GRefPtr<GDesktopAppInfo>::adopt(g_desktop_app_info_new_from_filename(file_.c_str()));
  ASSERT_TRUE(info);
  GPid pid = 0;
  GUniqueOutPtr<GError> error;
  // G_SPAWN_DO_NOT_REAP_CHILD leaves the child for this test to wait on, and the callback passes
  // its process id out through the user data pointer.
  const gboolean launched = g_desktop_app_info_launch_uris_as_manager(
      info.get(), nullptr, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
      [](GDesktopAppInfo*, GPid started, gpointer out) { *static_cast<GPid*>(out) = started; }, &pid, error.out());
  ASSERT_TRUE(launched) << error->message;
  ASSERT_GT(pid, 0);
  int status = 0;
  // Waiting for the exit comes before reading the record, which might otherwise not be written
  // yet.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The unchanged path shows that quoting survived the round trip, and "|0" that no piece of it
  // was split off as an argument.
  EXPECT_EQ(read_file(record), program.string() + "|0\n");
}

TEST(RunningProgramEntry, NamesThisProcesssExecutable) {
  const auto entry = running_program_entry("Corvana", kIdentifier);
  ASSERT_TRUE(entry.has_value()) << entry.error();
  const auto self = fs::read_symlink("/proc/self/exe").string();
  // The newlines on both sides make the match cover a whole line. TryExec is checked rather than
  // Exec, whose value may be quoted, for instance when the build folder has a space in its name.
  EXPECT_NE(entry->find("\nTryExec=" + self + "\n"), std::string::npos) << *entry;
}

}  // namespace
}  // namespace corvana::platform
