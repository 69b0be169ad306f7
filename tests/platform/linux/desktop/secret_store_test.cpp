// Runs against a real Secret Service. The keyring state each suite expects is set up by its CTest
// entry: "unlocked" (gnome-keyring with an unlocked login collection), "absent" (a session bus
// with no Secret Service on it) or "own" (a bare session bus, on which the suite starts its own
// keyring daemons and its own services); CORVANA_TEST_KEYRING names it.
#include "platform/linux/desktop/secret_store.h"

#include "support/failures.h"

#define GCR_API_SUBJECT_TO_CHANGE
#include <gcr/gcr-base.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/linux/desktop/keyring_daemon.h"
#include "platform/linux/desktop/silent_secret_service.h"
#include "support/temp_dir.h"

namespace corvana::platform {
namespace {

using shell::CredentialStore;

constexpr const char* kService = "dev.corvana.Corvana";
constexpr const char* kAccount = "gemini_api_key";
const std::string kLocked = "The keyring is locked; unlock it and try again";
const std::string kTimedOut = "The keyring did not answer in time; try again";

std::string shell_output(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  std::array<char, 256> buffer{};
  while (pipe && std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) out += buffer.data();
  return out;
}

std::string keyring_state() {
  const char* state = std::getenv("CORVANA_TEST_KEYRING");
  return state != nullptr ? state : "";
}

// The store's calls answer from the main loop; these turn it until the answer is there.
template <typename Result>
Result wait_for(const std::function<void(std::function<void(Result)>)>& call) {
  std::optional<Result> result;
  call([&result](Result answer) { result = std::move(answer); });
  EXPECT_FALSE(result.has_value()) << "answered before the call returned";
  while (!result) g_main_context_iteration(nullptr, TRUE);
  return *result;
}

CredentialStore::Secret get(SecretStore& store, const char* account = kAccount) {
  return wait_for<CredentialStore::Secret>([&](auto answer) { store.get(account, std::move(answer)); });
}

CredentialStore::Done set(SecretStore& store, const char* secret) {
  return wait_for<CredentialStore::Done>([&](auto answer) { store.set(kAccount, secret, std::move(answer)); });
}

CredentialStore::Done remove(SecretStore& store) {
  return wait_for<CredentialStore::Done>([&](auto answer) { store.remove(kAccount, std::move(answer)); });
}

// The failure text of a call's result; empty when it succeeded.
template <typename Result>
std::string failure_of(const Result& result) {
  return result ? std::string() : result.error().message;
}

void lock_login_collection() {
  ASSERT_EQ(std::system("dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
                        "org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/collection/login "
                        ">/dev/null"),
            0);
}

class UnlockedKeyring : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(keyring_state(), "unlocked") << "run through CTest, which starts the keyring"; }
  SecretStore store_{kService};
};

TEST_F(UnlockedKeyring, StoreReadReplaceDelete) {
  auto missing = get(store_);
  ASSERT_TRUE(missing.has_value()) << missing.error().message;
  EXPECT_EQ(*missing, std::nullopt);

  ASSERT_TRUE(set(store_, "first-key-ü").has_value());
  auto first = get(store_);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  EXPECT_EQ(*first, "first-key-ü");

  ASSERT_TRUE(set(store_, "second-key").has_value());
  EXPECT_EQ(get(store_).value_or(std::nullopt), "second-key");
  // Replacing keeps one item, not two.
  EXPECT_EQ(shell_output("secret-tool search --all service dev.corvana.Corvana 2>&1 | grep -c '^secret = '"), "1\n");

  ASSERT_TRUE(remove(store_).has_value());
  EXPECT_EQ(get(store_).value_or("still there"), std::nullopt);
  EXPECT_TRUE(remove(store_).has_value()) << "a missing entry counts as deleted";
}

TEST_F(UnlockedKeyring, EntryIsTheOneOtherToolsFind) {
  ASSERT_TRUE(set(store_, "shared-key").has_value());
  EXPECT_EQ(shell_output("secret-tool lookup service dev.corvana.Corvana account gemini_api_key"), "shared-key");
  EXPECT_EQ(get(store_, "other_account").value_or("error"), std::nullopt);
  ASSERT_TRUE(remove(store_).has_value());
}

// No prompter runs on this bus, as on a desktop whose prompt cannot be shown: the unlock the store
// asks for fails, and the call says the keyring is locked rather than that no key is there.
TEST_F(UnlockedKeyring, LockedCollectionThatNoPromptUnlocksIsAFailureNotAMissingKey) {
  ASSERT_TRUE(set(store_, "locked-away").has_value());
  lock_login_collection();
  auto read = get(store_);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), (shell::Failure{shell::FailureCode::Refused, kLocked}));
  auto written = set(store_, "new");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), (shell::Failure{shell::FailureCode::Refused, kLocked}));
  auto removed = remove(store_);
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error(), (shell::Failure{shell::FailureCode::Refused, kLocked}));
}

TEST(NoSecretService, EveryOperationSaysSo) {
  ASSERT_EQ(keyring_state(), "absent") << "run through CTest, which provides a bus without a Secret Service";
  SecretStore store(kService);
  const std::string prefix = "No Secret Service is available: ";
  // The page keeps the key for the session on this code alone.
  auto read = get(store);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().code, shell::FailureCode::NoCredentialStore);
  EXPECT_EQ(read.error().message.rfind(prefix, 0), 0u) << read.error().message;
  auto written = set(store, "k");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().code, shell::FailureCode::NoCredentialStore);
  EXPECT_EQ(written.error().message.rfind(prefix, 0), 0u) << written.error().message;
  auto removed = remove(store);
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error().code, shell::FailureCode::NoCredentialStore);
  EXPECT_EQ(removed.error().message.rfind(prefix, 0), 0u) << removed.error().message;
}

// Each test starts its own keyring daemon, whose prompts go to gcr's mock prompter in this process:
// the test answers the desktop's unlock and create prompts as a user would.
class PromptingKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(keyring_state(), "own") << "run through CTest, which provides a bare session bus";
    prompter_ = gcr_mock_prompter_start();
  }
  void TearDown() override {
    EXPECT_FALSE(gcr_mock_prompter_is_expecting()) << "a prompt the test answered never came";
    daemon_.reset();
    // libsecret keeps its connection to the service for the process; the next test's daemon is a
    // new service.
    secret_service_disconnect();
    gcr_mock_prompter_stop();
  }

  void start_daemon(const std::optional<std::string>& password) {
    daemon_ = std::make_unique<testing::KeyringDaemon>(dir_.path() / "data", prompter_, password);
    ASSERT_EQ(daemon_->error(), "");
  }

  TempDir dir_;
  std::string prompter_;
  std::unique_ptr<testing::KeyringDaemon> daemon_;
  SecretStore store_{kService};
};

TEST_F(PromptingKeyring, ALockedCollectionIsUnlockedThroughThePrompt) {
  const std::string password = "corvana-test-login";
  start_daemon(password);
  ASSERT_TRUE(set(store_, "kept-key").has_value());
  lock_login_collection();

  gcr_mock_prompter_expect_password_ok(password.c_str(), nullptr);
  auto read = get(store_);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(*read, "kept-key");

  // Unlocked now: the next write asks nothing.
  ASSERT_TRUE(set(store_, "new-key").has_value());
  EXPECT_EQ(get(store_).value_or(std::nullopt), "new-key");
}

TEST_F(PromptingKeyring, AnUnlockPromptTheUserDismissesLeavesTheKeyringLocked) {
  start_daemon("corvana-test-login");
  ASSERT_TRUE(set(store_, "kept-key").has_value());
  lock_login_collection();
  gcr_mock_prompter_expect_password_cancel();
  EXPECT_EQ(failure_of(get(store_)), kLocked);
  gcr_mock_prompter_expect_password_cancel();
  EXPECT_EQ(failure_of(set(store_, "x")), kLocked);
  gcr_mock_prompter_expect_password_cancel();
  EXPECT_EQ(failure_of(remove(store_)), kLocked);
}

TEST_F(PromptingKeyring, AMissingDefaultCollectionIsCreatedForAWrite) {
  start_daemon(std::nullopt);
  // Nothing can be stored where no collection is, so a read finds no key and asks nothing.
  EXPECT_EQ(get(store_).value_or("error"), std::nullopt);

  gcr_mock_prompter_expect_password_ok("new-keyring-password", nullptr);
  auto written = set(store_, "first-key");
  ASSERT_TRUE(written.has_value()) << written.error().message;
  EXPECT_EQ(get(store_).value_or(std::nullopt), "first-key");
  EXPECT_EQ(shell_output("secret-tool lookup service dev.corvana.Corvana account gemini_api_key"), "first-key");
}

TEST_F(PromptingKeyring, ACreatePromptTheUserDismissesSaysThereIsNoKeyring) {
  start_daemon(std::nullopt);
  gcr_mock_prompter_expect_password_cancel();
  auto written = set(store_, "first-key");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(),
            (shell::Failure{shell::FailureCode::Refused, "The Secret Service has no default keyring"}));
}

// A service that never answers ends each call with the timeout text, and the main loop turns all
// the while: a source queued after the call runs before its answer, and a ticking one keeps ticking.
TEST(SilentSecretService, EveryCallEndsWithTheTimeoutAndTheLoopKeepsTurning) {
  ASSERT_EQ(keyring_state(), "own") << "run through CTest, which provides a bare session bus";
  testing::SilentSecretService silent;
  ASSERT_EQ(silent.error(), "");
  SecretStore store(kService, {.answer = std::chrono::milliseconds(1500), .prompt = std::chrono::milliseconds(1500)});

  struct Turns {
    int ticks = 0;
    bool idle_ran = false;
  };
  const auto call_and_count = [&](const std::function<void(std::function<void(std::string)>)>& call) {
    Turns turns;
    const guint ticker = g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
          ++static_cast<Turns*>(data)->ticks;
          return G_SOURCE_CONTINUE;
        },
        &turns);
    std::optional<std::string> error;
    Turns at_answer;
    call([&](std::string text) {
      error = std::move(text);
      at_answer = turns;
    });
    EXPECT_FALSE(error.has_value()) << "answered before the call returned";
    g_idle_add(
        [](gpointer data) -> gboolean {
          static_cast<Turns*>(data)->idle_ran = true;
          return G_SOURCE_REMOVE;
        },
        &turns);
    while (!error) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(ticker);
    return std::make_pair(*error, at_answer);
  };

  const std::pair<const char*, std::function<void(std::function<void(std::string)>)>> calls[] = {
      {"get", [&](auto done) { store.get(kAccount, [done](auto r) { done(r ? "answered" : r.error().message); }); }},
      {"set",
       [&](auto done) { store.set(kAccount, "k", [done](auto r) { done(r ? "answered" : r.error().message); }); }},
      {"remove",
       [&](auto done) { store.remove(kAccount, [done](auto r) { done(r ? "answered" : r.error().message); }); }},
  };
  for (const auto& [name, call] : calls) {
    const auto [error, turns] = call_and_count(call);
    EXPECT_EQ(error, kTimedOut) << name;
    EXPECT_TRUE(turns.idle_ran) << name;
    // A loop held by the call would not have ticked at all before the answer.
    EXPECT_GE(turns.ticks, 2) << name;
  }
}

}  // namespace
}  // namespace corvana::platform
