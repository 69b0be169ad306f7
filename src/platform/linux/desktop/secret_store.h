#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "shell/facilities.h"

namespace corvana::platform {

// How long one step of a credential call may take before the call is given up.
struct SecretStoreDeadlines {
  // A step the service answers by itself. A provider that asks the user to confirm each access
  // (KeePassXC does) answers through this step too, so it leaves time for a click.
  std::chrono::milliseconds answer{20'000};
  // Unlocking or creating a keyring, where the user types a password into the desktop's prompt.
  std::chrono::milliseconds prompt{120'000};
};

// The credential store on the Secret Service (gnome-keyring, KWallet, KeePassXC): one item per
// account, with the attributes "service" (the application identifier) and "account". Every call
// runs on libsecret's asynchronous API from the main loop, so the window never waits for it. A
// locked default collection is unlocked first, and a missing one is created on a write, both
// through the desktop's own prompt; a call whose step outlasts its deadline is cancelled, which
// also closes a prompt still open, and answers a failure.
class SecretStore final : public shell::CredentialStore {
 public:
  explicit SecretStore(std::string service, SecretStoreDeadlines deadlines = {});
  SecretStore(const SecretStore&) = delete;
  SecretStore& operator=(const SecretStore&) = delete;

  void get(std::string_view account, std::function<void(Secret)> answer) override;
  void set(std::string_view account, std::string_view secret, std::function<void(Done)> answer) override;
  void remove(std::string_view account, std::function<void(Done)> answer) override;

 private:
  struct Schema;
  class Operation;

  // Shared with the calls in flight, which may outlive the store.
  std::shared_ptr<const Schema> schema_;
  SecretStoreDeadlines deadlines_;
};

}  // namespace corvana::platform
