#pragma once

#include <libsecret/secret.h>

#include <string>

#include "shell/facilities.h"

namespace corvana::platform {

// The credential store on the Secret Service (gnome-keyring, KWallet, KeePassXC): one item per
// account, with the attributes "service" (the application identifier) and "account". It never
// prompts: a locked collection is reported as a failure, not unlocked.
class SecretStore final : public shell::CredentialStore {
 public:
  explicit SecretStore(std::string service);
  SecretStore(const SecretStore&) = delete;
  SecretStore& operator=(const SecretStore&) = delete;

  std::expected<std::optional<std::string>, std::string> get(std::string_view account) override;
  std::expected<void, std::string> set(std::string_view account, std::string_view secret) override;
  std::expected<void, std::string> remove(std::string_view account) override;

 private:
  std::expected<void, std::string> check_unlocked();

  std::string service_;
  std::string schema_name_;
  SecretSchema schema_;
};

}  // namespace corvana::platform
