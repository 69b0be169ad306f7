// The page's table, as start-up assembles it, against contract/bridge.json: the one declaration of
// what crosses the bridge, which the page's wrappers are checked against too (ui/src/logic/native
// .test.ts). A command, argument, lane, failure code, event or shared settings member on one side
// only fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string_view>

#include "app/commands.h"
#include "app/consent_message.h"
#include "app/desktop_commands.h"
#include "app/identity.h"
#include "handoff/compressed_commands.h"
#include "library/file_trash.h"
#include "recorder/capture/computer_audio.h"
#include "recorder/recorder_events.h"
#include "recorder/signal/level_report.h"
#include "shell/fake_services.h"
#include "shell/json_store.h"
#include "shell/shell_facilities.h"
#include "support/fake_audio_backend.h"
#include "support/temp_dir.h"

namespace corvana {
namespace {

namespace fs = std::filesystem;
using shell::Json;

// Reports success and touches no file: the services need a trash to build the command table, while
// the tests here never run a command's body.
class KeptTrash final : public library::FileTrash {
 public:
  std::expected<void, std::string> trash(const fs::path&) override { return {}; }
};

// Parsed anew on each call, from a path fixed when the test is built. A missing or malformed file
// makes parse throw, which fails the test that asked before it compares anything.
Json contract() {
  std::ifstream file(CORVANA_CONTRACT_FILE);
  return Json::parse(file);
}

using Declared = std::map<std::string, std::string>;

// Brings a command's arguments into the contract's form, name to type name. Being a map, it
// ignores the order of the arguments. It opens args without a look, so the caller must have
// checked that the command declares them.
Declared declared_of(const shell::Command& command) {
  Declared args;
  for (const auto& arg : *command.args) args[std::string(arg.name)] = std::string(shell::type_name(arg.type));
  return args;
}

// Builds the page's table over fakes and loads the contract beside it. Members are initialised in
// the order they stand, and later ones use earlier ones: the services hold references to the
// fakes, and the table is made from the services and the state, so neither can move below it.
class BridgeContract : public ::testing::Test {
 protected:
  std::vector<shell::Command> program() {
    // The decoder is null because the table's entries are read and never called.
    auto commands = program_commands(std::make_shared<const CommandServices>(
        CommandServices{state_, audio_, std::make_shared<KeptTrash>(), nullptr}));
    // Runs before the desktop commands are appended, so it is handed the program's commands alone.
    app::watch_recording_commands(commands, link_);
    for (auto& command : app::desktop_commands(requests_, link_)) commands.push_back(std::move(command));
    return commands;
  }

  TempDir dir_;
  std::shared_ptr<recorder::SharedState> state_ =
      std::make_shared<recorder::SharedState>(recorder::make_app_state(dir_.path() / "Corvana"));
  std::shared_ptr<corvana::testing::FakeAudioBackend> audio_ = std::make_shared<corvana::testing::FakeAudioBackend>();
  app::DesktopRequests requests_;
  app::PresenceLink link_;
  shell::JsonStore store_{dir_.path() / "data"};
  shell::testing::FakeCredentials credentials_;
  shell::testing::FakeWindow window_;
  shell::testing::FakeOpener opener_;
  shell::testing::FakeAutostart autostart_;
  shell::testing::FakeFolderPicker folders_;
  shell::testing::FakeAudioFilePicker audio_files_;
  shell::DroppedFiles dropped_files_;
  shell::ShellServices shell_services_{store_,
                                       credentials_,
                                       [this]() -> shell::WindowControl* { return &window_; },
                                       opener_,
                                       autostart_,
                                       folders_,
                                       audio_files_,
                                       dropped_files_,
                                       "",
                                       "linux",
                                       ""};
  shell::CommandTable table_ = shell::page_commands(program(), shell_services_);
  Json contract_ = contract();
};

// Compares in both directions: each table entry must match a declaration in lane and arguments,
// then each declaration must have its entry. The first loop gathers the names the second one looks
// up.
TEST_F(BridgeContract, EveryCommandOfTheTableIsDeclaredWithItsLaneAndArguments) {
  std::set<std::string> in_table;
  for (const auto& command : table_.commands()) {
    in_table.insert(command.name);
    ASSERT_TRUE(command.args.has_value()) << command.name << " does not declare its arguments";
    const auto entry =
        std::ranges::find_if(contract_["commands"], [&](const Json& c) { return c["name"] == command.name; });
    // An ASSERT, since the entry is dereferenced in the next lines, which the end iterator would
    // not allow.
    ASSERT_NE(entry, contract_["commands"].end()) << command.name << " is not in contract/bridge.json";
    EXPECT_EQ((*entry)["lane"], shell::lane_name(command.runs_on)) << command.name;
    EXPECT_EQ((*entry)["args"].get<Declared>(), declared_of(command)) << command.name;
  }
  for (const auto& entry : contract_["commands"]) {
    EXPECT_TRUE(in_table.contains(entry["name"].get<std::string>())) << entry["name"] << " is in no table";
  }
  EXPECT_EQ(in_table.size(), contract_["commands"].size()) << "a name is in the table twice";
}

// Both sides are vectors, so a code that is added, dropped or moved on one side alone fails.
TEST_F(BridgeContract, FailureCodesAreTheDeclaredOnesInTheirOrder) {
  std::vector<std::string> codes;
  for (const auto code : shell::kFailureCodes) codes.emplace_back(shell::code_name(code));
  EXPECT_EQ(contract_["failure_codes"].get<std::vector<std::string>>(), codes);
}

// The list is written by hand from the named constants, so a new event needs a line here and an
// entry in the contract. Sets are compared, so the order of the two does not matter.
TEST_F(BridgeContract, EveryEventSentIsDeclared) {
  const std::set<std::string> sent = {
      std::string(recorder::kRecordingEndedEvent),
      std::string(recorder::kRecordingInterruptedEvent),
      std::string(recorder::kRecordingResumedEvent),
      std::string(recorder::kRecordingDeviceSwitchedEvent),
      std::string(recorder::kAudioLevelsEvent),
      std::string(recorder::kSystemAudioWarningEvent),
      std::string(handoff::kRecordingPreparationEvent),
      std::string(app::kDesktopRequestEvent),
      std::string(shell::kFileDragEvent),
      std::string(shell::kFilesDroppedEvent),
  };
  std::set<std::string> declared;
  for (const auto& event : contract_["events"]) declared.insert(event["name"].get<std::string>());
  EXPECT_EQ(declared, sent);
}

// The tray copies the consent message natively from the file the page keeps it in; a default or
// limit of one side only would have the two paste different texts.
TEST(BridgeContractSettings, TheConsentMessageIsReadFromTheDeclaredMemberWithTheDeclaredDefaultAndLimit) {
  const Json declared = contract()["settings_file"];
  EXPECT_EQ(declared["name"].get<std::string>(), app::kSettingsFile);
  EXPECT_EQ(declared["consent_message"]["member"].get<std::string>(), app::kConsentMessageMember);
  EXPECT_EQ(declared["consent_message"]["default"].get<std::string>(), app::kDefaultConsentMessage);
  EXPECT_EQ(declared["consent_message"]["max_utf16_units"].get<std::size_t>(), app::kConsentMessageLimit);
}

// Every name new on the wire is in snake case; the described commands keep the names the page has
// always sent, and those are listed here once.
const std::set<std::string> kDescribedNames = {"deviceName"};

// Matches the whole name: a lower-case letter first, then at least one letter or digit after every
// underscore. percent_2 passes as "percent" and "_2"; size__bytes fails because nothing stands
// between its underscores. The pattern is static, so it is compiled once.
bool snake_case(std::string_view name) {
  static const std::regex pattern("[a-z][a-z0-9]*(_[a-z0-9]+)*");
  return std::regex_match(name.begin(), name.end(), pattern);
}

TEST(WireNames, SnakeCaseIsLowerWordsJoinedByOneUnderscore) {
  // shell:platform fails on its colon, which is why the test below cuts the prefix before it asks.
  const std::pair<const char*, bool> cases[] = {
      {"id", true},   {"size_bytes", true},   {"percent_2", true}, {"inlineBytes", false},
      {"Id", false},  {"size__bytes", false}, {"_size", false},    {"size_", false},
      {"2nd", false}, {"size-bytes", false},  {"", false},         {"shell:platform", false},
  };
  for (const auto& [name, snake] : cases) EXPECT_EQ(snake_case(name), snake) << name;
}

// Gathers the names of commands, arguments, events, payload members and failure codes first, then
// checks them in one loop. The types are skipped.
TEST_F(BridgeContract, EveryNameOnTheWireIsInSnakeCaseButTheDescribedOnes) {
  std::vector<std::string> names;
  for (const auto& command : contract_["commands"]) {
    std::string name = command["name"].get<std::string>();
    if (name.starts_with(shell::kFacilityPrefix)) name.erase(0, shell::kFacilityPrefix.size());
    names.push_back(name);
    for (const auto& [arg, type] : command["args"].items()) names.push_back(arg);
  }
  for (const auto& event : contract_["events"]) {
    names.push_back(event["name"].get<std::string>());
    for (const auto& [member, type] : event["payload"].items()) names.push_back(member);
  }
  for (const auto& code : contract_["failure_codes"]) names.push_back(code.get<std::string>());

  // Notes which exceptions were met: were deviceName to leave the contract, this set would stay
  // empty and the last check would fail, so the list cannot go stale.
  std::set<std::string> described_seen;
  for (const auto& name : names) {
    if (kDescribedNames.contains(name)) {
      described_seen.insert(name);
      continue;
    }
    EXPECT_TRUE(snake_case(name)) << "'" << name << "' is not in snake case";
  }
  EXPECT_EQ(described_seen, kDescribedNames) << "a described name is no longer on the wire";
}

// A body that reads an argument its entry does not declare fails every call, so a test of the
// command finds the drift even where this file's table comparison cannot see into the body.
TEST(DeclaredArguments, ABodyReadsOnlyWhatItsEntryDeclares) {
  struct Case {
    const char* what;
    std::vector<shell::Arg> declared;
    std::function<bool(const shell::Arguments&)> read;
    bool allowed;
  };
  // A required read is allowed where the declaration says optional, since the body is then merely
  // stricter than its entry. The reverse is refused, as the page was told that it must send the
  // value.
  const Case cases[] = {
      {"declared text",
       {{"path", shell::ArgType::Text}},
       [](const auto& a) { return a.text("path").has_value(); },
       true},
      {"undeclared key",
       {{"path", shell::ArgType::Text}},
       [](const auto& a) { return a.text("id").has_value(); },
       false},
      {"declared as another type",
       {{"path", shell::ArgType::Text}},
       [](const auto& a) { return a.count("path").has_value(); },
       false},
      {"required where the page may leave it out",
       {{"path", shell::ArgType::OptionalText}},
       [](const auto& a) { return a.text("path").has_value(); },
       true},
      {"optional where the page must send it",
       {{"path", shell::ArgType::Text}},
       [](const auto& a) { return a.optional_text("path").has_value(); },
       false},
  };
  // Both keys are present as text, so reading id fails for want of a declaration, not of a value.
  const Json args{{"path", "/a.wav"}, {"id", "a.wav"}};
  for (const auto& c : cases) {
    const shell::Arguments reader("read_audio_file", args, &c.declared);
    EXPECT_EQ(c.read(reader), c.allowed) << c.what;
  }
  // An entry with no arguments refuses path although the call carries it. The code is Internal
  // rather than InvalidArgs, because the mismatch lies in the program and not in the page's call.
  const std::vector<shell::Arg> none;
  const auto refused = shell::Arguments("is_recording", args, &none).text("path");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, shell::FailureCode::Internal);
  EXPECT_EQ(refused.error().message, "command is_recording reads the undeclared argument path");
}

}  // namespace
}  // namespace corvana
