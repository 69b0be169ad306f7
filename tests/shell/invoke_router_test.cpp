/*
 * Sends calls through the routing that separates shell facilities from commands and compares the
 * JSON text or error that comes back. Names that is_facility accepts go to call_facility with the
 * fake services, the rest to call_command with a small handler that logs each name it sees. The
 * fakes answer synchronously and keep their state in public fields, so a test can set a failure
 * first or check afterwards what reached them.
 */
#include "shell/invoke_router.h"

#include <gtest/gtest.h>

#include <map>

#include "temp_dir.h"

namespace corvana::shell {
namespace {

using Json = nlohmann::ordered_json;

class FakeCredentials final : public CredentialStore {
 public:
  std::map<std::string, std::string, std::less<>> entries;
  // While set, get, set and remove all return this text and leave the entries alone.
  std::optional<std::string> failure;

  std::expected<std::optional<std::string>, std::string> get(std::string_view account) override {
    if (failure) return std::unexpected(*failure);
    const auto found = entries.find(account);
    return found == entries.end() ? std::nullopt : std::optional<std::string>(found->second);
  }
  std::expected<void, std::string> set(std::string_view account, std::string_view secret) override {
    if (failure) return std::unexpected(*failure);
    entries[std::string(account)] = secret;
    return {};
  }
  std::expected<void, std::string> remove(std::string_view account) override {
    if (failure) return std::unexpected(*failure);
    entries.erase(std::string(account));
    return {};
  }
};

class FakeWindow final : public WindowControl {
 public:
  int drags = 0;
  int maximize_toggles = 0;
  void start_dragging() override { ++drags; }
  void toggle_maximize() override { ++maximize_toggles; }
};

class FakeOpener final : public UrlOpener {
 public:
  std::vector<std::string> opened;
  std::expected<void, std::string> open(std::string_view url) override {
    opened.emplace_back(url);
    return {};
  }
};

class FakeAutostart final : public SessionAutostart {
 public:
  bool on = false;
  std::optional<std::string> failure;
  std::expected<bool, std::string> enabled() override {
    if (failure) return std::unexpected(*failure);
    return on;
  }
  // Returns the stored state after the change; a failure leaves it as it was.
  std::expected<bool, std::string> set_enabled(bool enabled) override {
    if (failure) return std::unexpected(*failure);
    on = enabled;
    return on;
  }
};

class InvokeRouter : public testing::Test {
 protected:
  // Arguments are given as JSON text, and malformed text throws from the parser instead of
  // producing a reply.
  InvokeReply call(std::string_view name, const char* args = "{}") {
    // As the bridge routes a call.
    const auto parsed = Json::parse(args);
    // Facilities receive the ordered JSON, so member order survives into a saved file. Commands
    // get plain nlohmann::json, which sorts object keys.
    return is_facility(name) ? call_facility(services_, name, parsed)
                             : call_command(commands_, name, nlohmann::json(parsed));
  }

  TempDir dir_;
  // One level below the temporary directory, so a file name that climbs out with ../ would land
  // where the test can look for it.
  JsonStore store_{dir_.path() / "data"};
  FakeCredentials credentials_;
  FakeWindow window_;
  FakeOpener opener_;
  FakeAutostart autostart_;
  // Declared after the store and the fakes, since members are initialised in declaration order and
  // this one is built from them.
  ShellServices services_{store_, credentials_, window_, opener_, autostart_, "http://127.0.0.1:9", "linux"};
  std::vector<std::string> commands_seen_;
  // An empty optional means the name is unknown, and call_command turns it into the "not found"
  // error. An unexpected value is a known command's own failure.
  CommandHandler commands_ = [this](std::string_view name, const nlohmann::json& args) -> std::optional<InvokeReply> {
    commands_seen_.emplace_back(name);
    if (name == "is_recording") return "false";
    if (name == "stop_recording") return std::unexpected(std::string("Not currently recording"));
    if (name == "echo") return args.dump();
    return std::nullopt;
  };
};

TEST_F(InvokeRouter, CommandsGoToTheCommandTableWithTheirAnswerUntouched) {
  EXPECT_EQ(call("is_recording"), InvokeReply("false"));
  EXPECT_EQ(call("stop_recording"), InvokeReply(std::unexpected(std::string("Not currently recording"))));
  // The non-ASCII letter must come back as the same UTF-8 text, not as an escape.
  EXPECT_EQ(call("echo", R"({"path":"/tmp/ü.wav"})"), InvokeReply(R"({"path":"/tmp/ü.wav"})"));
}

TEST_F(InvokeRouter, UnknownNamesAreRefusedWithTheShellsText) {
  // Names are case-sensitive: the handler knows is_recording, but not this spelling.
  EXPECT_EQ(call("Is_Recording"), InvokeReply(std::unexpected(std::string("Command Is_Recording not found"))));
  EXPECT_EQ(call("toggle_window"), InvokeReply(std::unexpected(std::string("Command toggle_window not found"))));
  // The same wording as for commands, although this name is refused on the facility side.
  EXPECT_EQ(call("shell:no_such_facility"),
            InvokeReply(std::unexpected(std::string("Command shell:no_such_facility not found"))));
}

TEST_F(InvokeRouter, FacilitiesNeverReachTheCommandTable) {
  for (const char* name : {"shell:platform", "shell:gemini_base_url", "shell:window_start_dragging",
                           "shell:window_toggle_maximize", "shell:no_such_facility"}) {
    (void)call(name);
  }
  // Holds for the unknown shell: name as well; it is not handed on to the commands as a fallback.
  EXPECT_TRUE(commands_seen_.empty());
  EXPECT_EQ(call("shell:platform"), InvokeReply("\"linux\""));
  EXPECT_EQ(call("shell:gemini_base_url"), InvokeReply("\"http://127.0.0.1:9\""));
  // One each, from the loop above.
  EXPECT_EQ(window_.drags, 1);
  EXPECT_EQ(window_.maximize_toggles, 1);
}

TEST_F(InvokeRouter, StoreRoundTripKeepsMemberOrder) {
  // A file that was never saved loads as an empty object, not as an error.
  EXPECT_EQ(call("shell:store_load", R"({"file":"corvana-settings.json"})"), InvokeReply("{}"));
  // With z ahead of a, a sorting JSON type would give itself away on loading; the null member must
  // survive too.
  EXPECT_EQ(call("shell:store_save", R"({"file":"corvana-settings.json","content":{"z":null,"a":"Mic"}})"),
            InvokeReply("null"));
  EXPECT_EQ(call("shell:store_load", R"({"file":"corvana-settings.json"})"), InvokeReply(R"({"z":null,"a":"Mic"})"));
}

TEST_F(InvokeRouter, StoreRefusesPathsAndNonObjects) {
  EXPECT_FALSE(call("shell:store_save", R"({"file":"../x.json","content":{}})").has_value());
  EXPECT_FALSE(call("shell:store_load", R"({"file":"a/b"})").has_value());
  EXPECT_FALSE(call("shell:store_save", R"({"file":"x.json","content":[1]})").has_value());
  EXPECT_FALSE(call("shell:store_save", R"({"content":{}})").has_value());
  // From the data directory, ../x.json would be exactly this path, so its absence shows that the
  // refused save wrote nothing there.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "x.json"));
}

TEST_F(InvokeRouter, CredentialsGetSetDelete) {
  EXPECT_EQ(call("shell:credential_get", R"({"account":"gemini_api_key"})"), InvokeReply("null"));
  // The secret contains a double quote, so it has to be unescaped on the way in and escaped again
  // in the answer.
  EXPECT_EQ(call("shell:credential_set", R"({"account":"gemini_api_key","secret":"k\"ey"})"), InvokeReply("null"));
  EXPECT_EQ(call("shell:credential_get", R"({"account":"gemini_api_key"})"), InvokeReply(R"("k\"ey")"));
  EXPECT_EQ(call("shell:credential_delete", R"({"account":"gemini_api_key"})"), InvokeReply("null"));
  // Deleting twice gives the same answer, so a caller need not check first whether the entry
  // exists.
  EXPECT_EQ(call("shell:credential_delete", R"({"account":"gemini_api_key"})"), InvokeReply("null"));
  EXPECT_EQ(call("shell:credential_get", R"({"account":"gemini_api_key"})"), InvokeReply("null"));
  // The store's text must reach the caller unchanged.
  credentials_.failure = "The keyring is locked; unlock it and try again";
  EXPECT_EQ(call("shell:credential_get", R"({"account":"gemini_api_key"})"),
            InvokeReply(std::unexpected(*credentials_.failure)));
  EXPECT_FALSE(call("shell:credential_set", R"({"account":"gemini_api_key","secret":5})").has_value());
}

TEST_F(InvokeRouter, OpenUrlFollowsTheLinkRules) {
  EXPECT_EQ(call("shell:open_url", R"({"url":"https://aistudio.google.com/app/apikey"})"), InvokeReply("null"));
  EXPECT_FALSE(call("shell:open_url", R"({"url":"file:///etc/passwd"})").has_value());
  // The raw string needs its own delimiter J because the script text contains a parenthesis
  // followed by a quote, which would end a plain one.
  EXPECT_FALSE(call("shell:open_url", R"J({"url":"javascript:alert(1)"})J").has_value());
  // The opener saw just the https link; the two refused ones were stopped before it.
  EXPECT_EQ(opener_.opened, std::vector<std::string>{"https://aistudio.google.com/app/apikey"});
}

TEST_F(InvokeRouter, AutostartAnswersTheStateItReadsBack) {
  EXPECT_EQ(call("shell:autostart_get"), InvokeReply("false"));
  EXPECT_EQ(call("shell:autostart_set", R"({"enabled":true})"), InvokeReply("true"));
  EXPECT_EQ(call("shell:autostart_get"), InvokeReply("true"));
  EXPECT_EQ(call("shell:autostart_set", R"({"enabled":false})"), InvokeReply("false"));
  EXPECT_FALSE(autostart_.on);

  // A string is not converted to a boolean. A wrong type and a missing key have different texts,
  // and neither touches the stored state, as the check on autostart_.on shows.
  EXPECT_EQ(call("shell:autostart_set", R"({"enabled":"yes"})"),
            InvokeReply(std::unexpected(std::string(
                "invalid args `enabled` for command `shell:autostart_set`: expected a boolean, found string"))));
  EXPECT_EQ(call("shell:autostart_set"),
            InvokeReply(std::unexpected(std::string("command shell:autostart_set missing required key enabled"))));
  EXPECT_FALSE(autostart_.on);

  // From here both reading and writing fail, and each passes on the facility's own text.
  autostart_.failure = "Failed to write the autostart entry: Permission denied";
  EXPECT_EQ(call("shell:autostart_set", R"({"enabled":true})"), InvokeReply(std::unexpected(*autostart_.failure)));
  EXPECT_EQ(call("shell:autostart_get"), InvokeReply(std::unexpected(*autostart_.failure)));
}

}  // namespace
}  // namespace corvana::shell
