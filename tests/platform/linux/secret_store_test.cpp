// Runs against a real Secret Service. The keyring state each suite expects is set up by its CTest
// entry: "unlocked" (gnome-keyring with an unlocked login collection) or "absent" (a session bus
// with no Secret Service on it); CORVANA_TEST_KEYRING names it.
#include "platform/linux/secret_store.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace corvana::platform {
namespace {

// The secret-tool commands below spell this name out, and one the account too, so a change here
// must be made there as well.
constexpr const char* kService = "dev.corvana.Corvana";
constexpr const char* kAccount = "gemini_api_key";

// Collects the command's standard output in pieces of at most 255 characters. The exit status is
// dropped and a pipe that cannot be opened gives an empty string, so a failure shows up as a
// mismatch in the caller's comparison.
std::string shell_output(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  std::array<char, 256> buffer{};
  while (pipe && std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) out += buffer.data();
  return out;
}

// An unset variable becomes an empty string, since a std::string must not be built from null; that
// matches neither suite's expected state.
std::string keyring_state() {
  const char* state = std::getenv("CORVANA_TEST_KEYRING");
  return state != nullptr ? state : "";
}

class UnlockedKeyring : public testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so nothing is written under
  // another keyring state.
  void SetUp() override { ASSERT_EQ(keyring_state(), "unlocked") << "run through CTest, which starts the keyring"; }
  SecretStore store_{kService};
};

TEST_F(UnlockedKeyring, StoreReadReplaceDelete) {
  // The outer layer tells failure from success, the inner optional a stored key from a missing
  // one.
  auto missing = store_.get(kAccount);
  ASSERT_TRUE(missing.has_value()) << missing.error();
  EXPECT_EQ(*missing, std::nullopt);

  ASSERT_TRUE(store_.set(kAccount, "first-key-ü").has_value());
  auto first = store_.get(kAccount);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(*first, "first-key-ü");

  ASSERT_TRUE(store_.set(kAccount, "second-key").has_value());
  EXPECT_EQ(store_.get(kAccount).value_or(std::nullopt), "second-key");
  // Replacing keeps one item, not two.
  EXPECT_EQ(shell_output("secret-tool search --all service dev.corvana.Corvana 2>&1 | grep -c '^secret = '"), "1\n");

  ASSERT_TRUE(store_.remove(kAccount).has_value());
  // The fallback is a real string so that a failed read cannot pass for a missing entry, as it
  // would with std::nullopt.
  EXPECT_EQ(store_.get(kAccount).value_or("still there"), std::nullopt);
  EXPECT_TRUE(store_.remove(kAccount).has_value()) << "a missing entry counts as deleted";
}

TEST_F(UnlockedKeyring, EntryIsTheOneOtherToolsFind) {
  ASSERT_TRUE(store_.set(kAccount, "shared-key").has_value());
  EXPECT_EQ(shell_output("secret-tool lookup service dev.corvana.Corvana account gemini_api_key"), "shared-key");
  EXPECT_EQ(store_.get("other_account").value_or("error"), std::nullopt);
  ASSERT_TRUE(store_.remove(kAccount).has_value());
}

// The login collection is still locked when this ends, with the entry in it. GoogleTest runs tests
// in definition order by default, so a test of this fixture added below would meet a locked
// keyring if it shares the session.
TEST_F(UnlockedKeyring, LockedCollectionIsAFailureNotAMissingKey) {
  ASSERT_TRUE(store_.set(kAccount, "locked-away").has_value());
  // With --print-reply dbus-send waits for the answer, so the Lock call has been handled before
  // the first read.
  ASSERT_EQ(std::system("dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
                        "org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/collection/login "
                        ">/dev/null"),
            0);
  const std::string locked = "The keyring is locked; unlock it and try again";
  auto read = store_.get(kAccount);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), locked);
  auto written = store_.set(kAccount, "new");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), locked);
  auto removed = store_.remove(kAccount);
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error(), locked);
}

TEST(NoSecretService, EveryOperationSaysSo) {
  ASSERT_EQ(keyring_state(), "absent") << "run through CTest, which provides a bus without a Secret Service";
  SecretStore store(kService);
  const std::string prefix = "No Secret Service is available: ";
  auto read = store.get(kAccount);
  ASSERT_FALSE(read.has_value());
  // Searching backwards from position 0 can match at index 0 alone, which makes this a starts-with
  // check; the detail after the prefix is left open.
  EXPECT_EQ(read.error().rfind(prefix, 0), 0u) << read.error();
  auto written = store.set(kAccount, "k");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().rfind(prefix, 0), 0u) << written.error();
  auto removed = store.remove(kAccount);
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error().rfind(prefix, 0), 0u) << removed.error();
}

}  // namespace
}  // namespace corvana::platform
