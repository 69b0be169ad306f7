/*
 * Calls the page's commands by name with JSON arguments and compares the answers, which are JSON
 * text or a failure with a code. The fixture hands the shell a store in a temporary directory, a
 * list of dropped files and fakes for the desktop's services; a test sets up a fake, makes the
 * call and reads back what the fake recorded. Program commands log their names in a shared list,
 * which stays empty as long as calls reach facilities alone. Where answers are held back, the test
 * starts the commands on the table itself, since the helper wants its answer at once.
 */
#include "shell/shell_facilities.h"

#include "support/failures.h"

#include <gtest/gtest.h>

#include "fake_services.h"
#include "support/temp_dir.h"

namespace corvana::shell {
namespace {

using corvana::testing::failed;

using testing::FakeAudioFilePicker;
using testing::FakeAutostart;
using testing::FakeCredentials;
using testing::FakeFolderPicker;
using testing::FakeOpener;
using testing::FakeWindow;

// The page's one table: three program commands beside the shell's facilities.
class PageCommands : public ::testing::Test {
 protected:
  // Calls as the router does; the fake credential store answers at once unless told to hold.
  Reply call(std::string_view name, const char* args = "{}") {
    // Still empty after start returns if the command is waiting for something; the caller then
    // sees an Internal failure, not a hang.
    std::optional<Reply> answer;
    table_.start(name, Json::parse(args), [&answer](Reply reply) {
      // Expects rather than asserts, so a second answer is reported as a test failure and then
      // replaces the first.
      EXPECT_FALSE(answer.has_value()) << "answered twice";
      answer = std::move(reply);
    });
    if (!answer) return failed(FailureCode::Internal, "no answer");
    return *answer;
  }

  // Wraps a body so that its name is logged before it runs. The log therefore shows that a command
  // was reached even when its answer is a failure.
  Command program(const char* name, std::function<Reply(const Arguments&)> body) {
    return {name, RunsOn::Worker, [this, name, body](const Arguments& args) {
              commands_seen_.emplace_back(name);
              return body(args);
            }};
  }

  TempDir dir_;
  // One level below the temporary directory, so that a file name starting with ../ would land in
  // dir_ itself, where a test can look for it.
  JsonStore store_{dir_.path() / "data"};
  FakeCredentials credentials_;
  FakeWindow window_;
  // Read anew at each request for the window, so a test can close or open it after the table is
  // built.
  bool window_open_ = true;
  FakeOpener opener_;
  FakeAutostart autostart_;
  FakeFolderPicker folders_;
  FakeAudioFilePicker audio_files_;
  DroppedFiles dropped_files_;
  // Filled by position. The last three are plain strings which the compiler would let change
  // places; the answers for the base URL, the platform and the recordings URL are compared below
  // to tell them apart. Declared after the fakes it is made from and before the table that takes
  // it.
  ShellServices services_{store_,
                          credentials_,
                          [this]() -> WindowControl* { return window_open_ ? &window_ : nullptr; },
                          opener_,
                          autostart_,
                          folders_,
                          audio_files_,
                          dropped_files_,
                          "http://127.0.0.1:9",
                          "linux",
                          "http://127.0.0.1:7/token/recording/"};
  // Names of the program commands that ran, in order of their calls; facilities leave no entry.
  std::vector<std::string> commands_seen_;
  CommandTable table_ = page_commands(
      {program("is_recording", [](const Arguments&) -> Reply { return "false"; }),
       program("stop_recording",
               [](const Arguments&) -> Reply { return failed(FailureCode::NotRecording, "Not currently recording"); }),
       program("echo", [](const Arguments& args) -> Reply { return args.json().dump(); })},
      services_);
};

TEST_F(PageCommands, CommandsGoToTheCommandTableWithTheirAnswerUntouched) {
  EXPECT_EQ(call("is_recording"), Reply("false"));
  EXPECT_EQ(call("stop_recording"), failed(FailureCode::NotRecording, "Not currently recording"));
  EXPECT_EQ(call("echo", R"({"path":"/tmp/ü.wav"})"), Reply(R"({"path":"/tmp/ü.wav"})"));
}

TEST_F(PageCommands, UnknownNamesAreRefusedWithTheShellsText) {
  // Names are matched with their case: is_recording exists, Is_Recording does not.
  EXPECT_EQ(call("Is_Recording"), failed(FailureCode::UnknownCommand, "Command Is_Recording not found"));
  EXPECT_EQ(call("toggle_window"), failed(FailureCode::UnknownCommand, "Command toggle_window not found"));
  EXPECT_EQ(call("shell:no_such_facility"),
            failed(FailureCode::UnknownCommand, "Command shell:no_such_facility not found"));
}

TEST_F(PageCommands, FacilitiesNeverReachTheCommandTable) {
  for (const char* name : {"shell:platform", "shell:gemini_base_url", "shell:window_start_dragging",
                           "shell:window_toggle_maximize", "shell:window_hide", "shell:no_such_facility"}) {
    (void)call(name);
  }
  // Covers the unknown shell: name as well, which must be refused without being tried as a program
  // command.
  EXPECT_TRUE(commands_seen_.empty());
  EXPECT_EQ(call("shell:platform"), Reply("\"linux\""));
  EXPECT_EQ(call("shell:gemini_base_url"), Reply("\"http://127.0.0.1:9\""));
  EXPECT_EQ(call("shell:recordings_url"), Reply("\"http://127.0.0.1:7/token/recording/\""));
  // One call of each window command was made in the loop, so each counter stands at 1; the second
  // hide comes after the counts are checked.
  EXPECT_EQ(window_.drags, 1);
  EXPECT_EQ(window_.maximize_toggles, 1);
  EXPECT_EQ(window_.hides, 1);
  EXPECT_EQ(call("shell:window_hide"), Reply("null"));
}

TEST_F(PageCommands, CollectingThePagesGarbageAnswersWhenTheWindowHasDoneIt) {
  EXPECT_EQ(call("shell:collect_page_garbage"), Reply("null"));
  EXPECT_EQ(window_.collections, 1);
  // From here the fake reports a failure, whose text must reach the page under the Internal code.
  window_.collect_failure = "The window is closed";
  EXPECT_EQ(call("shell:collect_page_garbage"), failed(FailureCode::Internal, *window_.collect_failure));
  // The failed collection counts too: the window was asked both times.
  EXPECT_EQ(window_.collections, 2);
  EXPECT_TRUE(commands_seen_.empty());
}

// Before the window is made, and after it went: the page's calls of it change nothing, and those
// that answer for it fail.
TEST_F(PageCommands, WithoutAWindowItsCallsDoNothingOrFail) {
  window_open_ = false;
  const std::pair<const char*, Reply> cases[] = {
      {"shell:window_start_dragging", Reply("null")},
      {"shell:window_toggle_maximize", Reply("null")},
      {"shell:window_hide", failed(FailureCode::Internal, "The window is closed")},
      {"shell:collect_page_garbage", failed(FailureCode::Internal, "The window is closed")},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(call(name), expected) << name;
  // The fake window still exists while it counts as closed, so a call that went round the lookup
  // would show up in this sum.
  EXPECT_EQ(window_.drags + window_.maximize_toggles + window_.hides + window_.collections, 0);

  // The table is not rebuilt, so this passes only if the shell asks for the window at each call
  // instead of keeping the first answer.
  window_open_ = true;
  EXPECT_EQ(call("shell:window_hide"), Reply("null"));
  EXPECT_EQ(window_.hides, 1) << "a window made later is reached";
}

TEST_F(PageCommands, StoreRoundTripKeepsMemberOrder) {
  // A file that was never saved loads as an empty object, not as a failure.
  EXPECT_EQ(call("shell:store_load", R"({"file":"corvana-settings.json"})"), Reply("{}"));
  // z stands before a on purpose: an object that sorts its members would load as a, z and fail the
  // comparison. The null must survive as well.
  EXPECT_EQ(call("shell:store_save", R"({"file":"corvana-settings.json","content":{"z":null,"a":"Mic"}})"),
            Reply("null"));
  EXPECT_EQ(call("shell:store_load", R"({"file":"corvana-settings.json"})"), Reply(R"({"z":null,"a":"Mic"})"));
}

TEST_F(PageCommands, StoreRefusesPathsAndNonObjects) {
  EXPECT_FALSE(call("shell:store_save", R"({"file":"../x.json","content":{}})").has_value());
  EXPECT_FALSE(call("shell:store_load", R"({"file":"a/b"})").has_value());
  EXPECT_FALSE(call("shell:store_save", R"({"file":"x.json","content":[1]})").has_value());
  EXPECT_FALSE(call("shell:store_save", R"({"content":{}})").has_value());
  // Where ../x.json would have ended up, seen from the store's data directory.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "x.json"));
}

TEST_F(PageCommands, CredentialsGetSetDelete) {
  EXPECT_EQ(call("shell:credential_get", R"({"account":"gemini_api_key"})"), Reply("null"));
  EXPECT_EQ(call("shell:credential_set", R"({"account":"gemini_api_key","secret":"k\"ey"})"), Reply("null"));
  // The quote inside the secret must be escaped again, because the answer is JSON text and not the
  // bare secret.
  EXPECT_EQ(call("shell:credential_get", R"({"account":"gemini_api_key"})"), Reply(R"("k\"ey")"));
  EXPECT_EQ(call("shell:credential_delete", R"({"account":"gemini_api_key"})"), Reply("null"));
  // Deleting an account that is already gone succeeds, so the page need not ask first.
  EXPECT_EQ(call("shell:credential_delete", R"({"account":"gemini_api_key"})"), Reply("null"));
  EXPECT_EQ(call("shell:credential_get", R"({"account":"gemini_api_key"})"), Reply("null"));
  // A failure of the store passes through with its own code and text, here Refused, and is not
  // turned into Internal.
  credentials_.failure = Failure{FailureCode::Refused, "The keyring is locked; unlock it and try again"};
  EXPECT_EQ(call("shell:credential_get", R"({"account":"gemini_api_key"})"),
            Reply(std::unexpected(*credentials_.failure)));
  EXPECT_FALSE(call("shell:credential_set", R"({"account":"gemini_api_key","secret":5})").has_value());
}

TEST_F(PageCommands, FacilitiesAnswerOnTheMainThreadAndProgramCommandsOnTheWorker) {
  for (const char* name :
       {"shell:store_load", "shell:store_save", "shell:window_start_dragging", "shell:window_toggle_maximize",
        "shell:window_hide", "shell:open_url", "shell:pick_folder", "shell:pick_audio_file", "shell:take_dropped_files",
        "shell:gemini_base_url", "shell:platform", "shell:recordings_url"}) {
    // Asserted, because the next line follows the pointer and a missing name would give null.
    ASSERT_NE(table_.find(name), nullptr) << name;
    EXPECT_EQ(table_.find(name)->runs_on, RunsOn::MainThread) << name;
  }
  // The keyring may ask the user first, and the page's process collects in its own time: these
  // calls answer later, holding neither thread meanwhile.
  for (const char* name :
       {"shell:credential_get", "shell:credential_set", "shell:credential_delete", "shell:collect_page_garbage"}) {
    ASSERT_NE(table_.find(name), nullptr) << name;
    EXPECT_EQ(table_.find(name)->runs_on, RunsOn::MainThreadLater) << name;
  }
  EXPECT_EQ(table_.find("is_recording")->runs_on, RunsOn::Worker);
}

TEST_F(PageCommands, CredentialCallsAnswerWhenTheStoreDoes) {
  // The fake now keeps its answers until answer_held is called.
  credentials_.hold = true;
  std::vector<Reply> answers;
  // Collects answers in the order they arrive, which is not the order of the calls.
  const auto keep = [&answers](Reply reply) { answers.push_back(std::move(reply)); };
  table_.start("shell:credential_set", Json::parse(R"({"account":"gemini_api_key","secret":"k"})"), keep);
  table_.start("shell:credential_get", Json::parse(R"({"account":"gemini_api_key"})"), keep);
  table_.start("shell:credential_delete", Json::parse(R"({"account":5})"), keep);
  // An argument error needs no store and answers at once; the others wait for it.
  ASSERT_EQ(answers.size(), 1u);
  // The delete was started last but is answered first, since its account is a number and fails
  // before the store is asked.
  EXPECT_EQ(answers[0],
            failed(FailureCode::InvalidArgs,
                   "invalid args `account` for command `shell:credential_delete`: expected a string, found number"));
  EXPECT_EQ(credentials_.held.size(), 2u);
  // Releases the set and then the get, making three answers in all. The get finds "k", so the set
  // made before it has taken effect.
  credentials_.answer_held();
  // The first element is compared with itself, having been checked above; what counts here are the
  // two that follow and their order.
  EXPECT_EQ(answers, (std::vector<Reply>{answers[0], Reply("null"), Reply(R"("k")")}));
}

TEST_F(PageCommands, ASecretThatIsNotUtf8IsAFailureNotACrash) {
  // The byte 0xff occurs in no UTF-8 text, so this secret cannot be written as a JSON string.
  credentials_.entries["gemini_api_key"] = "k\xff";
  const auto answer = call("shell:credential_get", R"({"account":"gemini_api_key"})");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().code, FailureCode::Internal);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix.
  // What follows it is left open and shown if the test fails.
  EXPECT_EQ(answer.error().message.rfind("command shell:credential_get failed: ", 0), 0u) << answer.error().message;
}

// Argument errors are values with the texts the page has always seen; the body does not run.
TEST_F(PageCommands, ArgumentErrorsNameTheKeyAndTheCommand) {
  struct Case {
    const char* name;
    const char* args;
    const char* error;
  };
  // Both kinds of error are covered: a key that is missing and a key of the wrong type. The last
  // row passes an array as the whole argument, which counts as having no keys.
  const Case table[] = {
      {"shell:store_load", "{}", "command shell:store_load missing required key file"},
      {"shell:store_load", R"({"file":5})",
       "invalid args `file` for command `shell:store_load`: expected a string, found number"},
      {"shell:store_save", R"({"file":"x.json"})", "command shell:store_save missing required key content"},
      {"shell:store_save", R"({"file":"x.json","content":[1]})",
       "invalid args `content` for command `shell:store_save`: expected an object, found array"},
      {"shell:credential_set", R"({"account":"a","secret":null})",
       "invalid args `secret` for command `shell:credential_set`: expected a string, found null"},
      {"shell:open_url", "[]", "command shell:open_url missing required key url"},
  };
  for (const auto& c : table) {
    EXPECT_EQ(call(c.name, c.args), failed(FailureCode::InvalidArgs, c.error)) << c.name << " " << c.args;
  }
  // With the credential entries below, shows that the refused calls had no effect on the fakes.
  EXPECT_TRUE(opener_.opened.empty());
  EXPECT_TRUE(credentials_.entries.empty());
}

TEST_F(PageCommands, OpenUrlFollowsTheLinkRules) {
  EXPECT_EQ(call("shell:open_url", R"({"url":"https://aistudio.google.com/app/apikey"})"), Reply("null"));
  EXPECT_FALSE(call("shell:open_url", R"({"url":"file:///etc/passwd"})").has_value());
  // The J delimiter is needed because the script ends in a bracket followed by a quote, which
  // would close a plain raw string.
  EXPECT_FALSE(call("shell:open_url", R"J({"url":"javascript:alert(1)"})J").has_value());
  // Compares the whole list, so the two refused addresses must not have reached the opener.
  EXPECT_EQ(opener_.opened, std::vector<std::string>{"https://aistudio.google.com/app/apikey"});
}

TEST_F(PageCommands, AutostartAnswersTheStateItReadsBack) {
  EXPECT_EQ(call("shell:autostart_get"), Reply("false"));
  // Unlike the other setters, which answer null, this one answers the state after the change.
  EXPECT_EQ(call("shell:autostart_set", R"({"enabled":true})"), Reply("true"));
  EXPECT_EQ(call("shell:autostart_get"), Reply("true"));
  EXPECT_EQ(call("shell:autostart_set", R"({"enabled":false})"), Reply("false"));
  EXPECT_FALSE(autostart_.on);

  EXPECT_EQ(call("shell:autostart_set", R"({"enabled":"yes"})"),
            failed(FailureCode::InvalidArgs,
                   "invalid args `enabled` for command `shell:autostart_set`: expected a boolean, found string"));
  EXPECT_EQ(call("shell:autostart_set"),
            failed(FailureCode::InvalidArgs, "command shell:autostart_set missing required key enabled"));
  // Neither a wrong type nor a missing key may switch it on.
  EXPECT_FALSE(autostart_.on);

  // Fails reading as well as writing, and both must answer with the Io code and this text.
  autostart_.failure = "Failed to write the autostart entry: Permission denied";
  EXPECT_EQ(call("shell:autostart_set", R"({"enabled":true})"), failed(FailureCode::Io, *autostart_.failure));
  EXPECT_EQ(call("shell:autostart_get"), failed(FailureCode::Io, *autostart_.failure));
}

TEST_F(PageCommands, PickFolderAnswersTheChosenFolderOrNullWhenCancelled) {
  // The fake starts out as a dialog that was cancelled, which is an answer of null and not a
  // failure.
  EXPECT_EQ(call("shell:pick_folder"), Reply("null"));
  // The answer has three forms: a path, nothing when cancelled, or an error text. The quotes in
  // the name check that the path is escaped as JSON.
  folders_.answer = std::optional<std::string>("/home/u/Notes \"2\"");
  EXPECT_EQ(call("shell:pick_folder"), Reply(R"("/home/u/Notes \"2\"")"));
  folders_.answer = std::unexpected(std::string("The window is gone"));
  EXPECT_EQ(call("shell:pick_folder"), failed(FailureCode::Internal, "The window is gone"));
  // Three calls were made, so the dialog was opened three times with this title, the cancelled and
  // the failed one included.
  EXPECT_EQ(folders_.titles, std::vector<std::string>(3, "Also save notes as Markdown to…"));
  EXPECT_TRUE(commands_seen_.empty());
}

TEST_F(PageCommands, PickAudioFileAnswersTheChosenFileOrNullWhenCancelled) {
  EXPECT_EQ(call("shell:pick_audio_file"), Reply("null"));
  audio_files_.answer = std::optional<std::string>("/home/u/Call \"1\".m4a");
  EXPECT_EQ(call("shell:pick_audio_file"), Reply(R"("/home/u/Call \"1\".m4a")"));
  audio_files_.answer = std::unexpected(std::string("The chosen file is not on this computer"));
  EXPECT_EQ(call("shell:pick_audio_file"), failed(FailureCode::Internal, "The chosen file is not on this computer"));
  EXPECT_EQ(audio_files_.titles, std::vector<std::string>(3, "Import recording…"));
  // The two pickers answer in the same form, so this makes sure that the folder dialog was not
  // opened by mistake.
  EXPECT_TRUE(folders_.titles.empty());
  EXPECT_TRUE(commands_seen_.empty());
}

// Each drop's files are handed out once, all of them since the last take, in the order dropped.
TEST_F(PageCommands, TakeDroppedFilesHandsOutEveryDropOnce) {
  // With nothing dropped the answer is an empty list, not null.
  EXPECT_EQ(call("shell:take_dropped_files"), Reply("[]"));
  dropped_files_.add({"/home/u/a.mp3", "/home/u/Call \"1\".flac"});
  dropped_files_.add({"/home/u/b.ogg"});
  // Two drops of two files and one file come back as one flat list of three; the bounds between
  // drops are not kept.
  EXPECT_EQ(call("shell:take_dropped_files"), Reply(R"(["/home/u/a.mp3","/home/u/Call \"1\".flac","/home/u/b.ogg"])"));
  EXPECT_EQ(call("shell:take_dropped_files"), Reply("[]"));
  EXPECT_TRUE(commands_seen_.empty());
}

}  // namespace
}  // namespace corvana::shell
