#include "app/consent_message.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/case_names.h"
#include "support/temp_dir.h"

namespace corvana::app {
namespace {

const std::string kDefault(kDefaultConsentMessage);

struct MessageCase {
  const char* description;
  nlohmann::ordered_json settings;
  std::string message;
};
class ConsentMessages : public testing::TestWithParam<MessageCase> {};

TEST_P(ConsentMessages, ReadAsThePageReadsIt) {
  EXPECT_EQ(consent_message_from(GetParam().settings), GetParam().message);
}

// 999 ASCII units and one emoji (two UTF-16 units, four UTF-8 bytes): one unit over the limit.
const std::string kOneUnitOver = std::string(kConsentMessageLimit - 1, 'a') + "\U0001F600";
// The limit itself in three-byte characters: 3,000 bytes but 1,000 units.
std::string limit_of_euros() {
  std::string text;
  for (std::size_t i = 0; i < kConsentMessageLimit; ++i) text += "\u20AC";
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsentMessages,
    testing::Values(
        MessageCase{"missing", nlohmann::ordered_json::object(), kDefault},
        MessageCase{"own text", {{"consent_message", "Heads up: I'm recording."}}, "Heads up: I'm recording."},
        MessageCase{"kept with its lines", {{"consent_message", "  Hi!\nRecording.  "}}, "  Hi!\nRecording.  "},
        MessageCase{"empty", {{"consent_message", ""}}, kDefault},
        MessageCase{"only white space", {{"consent_message", " \t\r\n"}}, kDefault},
        MessageCase{"a number", {{"consent_message", 42}}, kDefault},
        MessageCase{"null", {{"consent_message", nullptr}}, kDefault},
        MessageCase{"a list", {{"consent_message", {"a", "b"}}}, kDefault},
        MessageCase{"at the limit in multibyte characters", {{"consent_message", limit_of_euros()}}, limit_of_euros()},
        MessageCase{"one unit over the limit", {{"consent_message", kOneUnitOver}}, kDefault},
        MessageCase{"not an object", nlohmann::ordered_json::array(), kDefault}),
    DescriptionName());

void write(const std::filesystem::path& path, std::string_view text) { std::ofstream(path) << text; }

TEST(SavedConsentMessage, FromTheSettingsFile) {
  TempDir home;
  const shell::JsonStore store(home.path());
  EXPECT_EQ(saved_consent_message(store), kDefault) << "no settings file yet";

  write(home.path() / kSettingsFile, R"({"selected_device":"Mic","consent_message":"Recording for notes, OK?"})");
  EXPECT_EQ(saved_consent_message(store), "Recording for notes, OK?");

  write(home.path() / kSettingsFile, "{not json");
  EXPECT_EQ(saved_consent_message(store), kDefault) << "a file that cannot be read";
}

}  // namespace
}  // namespace corvana::app
