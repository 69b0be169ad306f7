/*
 * Reads, stores and deletes credentials through libsecret's synchronous calls, which hold up the
 * calling thread until the service answers. get, set and remove each ask check_unlocked() first,
 * so a missing service, a missing default keyring or a locked one is reported before an item is
 * touched. They then name the item by the same schema and the same pair of service and account,
 * which is how get and remove find what set stored.
 */
#include "platform/linux/secret_store.h"

#include <fmt/format.h>

#include "platform/linux/glib_ptr.h"

namespace corvana::platform {
namespace {

constexpr const char* kServiceAttribute = "service";
constexpr const char* kAccountAttribute = "account";

// A missing error still gives a full sentence: "Failed to read the credential: unknown error".
std::string failure(const char* what, const GError* error) {
  return fmt::format("{}: {}", what, error != nullptr ? error->message : "unknown error");
}

}  // namespace

// schema_name_ is built from the member service_, not from the moved parameter, so service_ must
// stay declared before it. A service "app" gives the schema "app.Credential". schema_ points into
// schema_name_, which therefore must not change; a copied object would point into the original's
// string.
SecretStore::SecretStore(std::string service)
    : service_(std::move(service)), schema_name_(service_ + ".Credential"), schema_{} {
  schema_.name = schema_name_.c_str();
  schema_.flags = SECRET_SCHEMA_NONE;
  schema_.attributes[0] = {kServiceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema_.attributes[1] = {kAccountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
  // The entry without a name ends the attribute list.
  schema_.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
}

std::expected<void, std::string> SecretStore::check_unlocked() {
  // A lookup in a locked collection answers "nothing" without an error, and a store there could
  // open a prompt; so the state of the default collection is asked first.
  GUniqueOutPtr<GError> error;
  auto service = GRefPtr<SecretService>::adopt(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, error.out()));
  if (!service) return std::unexpected(failure("No Secret Service is available", error.get()));
  auto collection = GRefPtr<SecretCollection>::adopt(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
  // The error is tested before the null collection, because null without an error means something
  // else: no collection has the default alias.
  if (error) return std::unexpected(failure("No Secret Service is available", error.get()));
  if (!collection) return std::unexpected(std::string("The Secret Service has no default keyring"));
  if (secret_collection_get_locked(collection.get())) {
    return std::unexpected(std::string("The keyring is locked; unlock it and try again"));
  }
  return {};
}

std::expected<std::optional<std::string>, std::string> SecretStore::get(std::string_view account) {
  if (auto ready = check_unlocked(); !ready) return std::unexpected(ready.error());
  // libsecret wants null-terminated text, which a string_view does not promise, hence the copy.
  const std::string name(account);
  GUniqueOutPtr<GError> error;
  gchar* secret = secret_password_lookup_sync(&schema_, nullptr, error.out(), kServiceAttribute, service_.c_str(),
                                              kAccountAttribute, name.c_str(), nullptr);
  if (error) return std::unexpected(failure("Failed to read the credential", error.get()));
  // Null without an error means that no item matches. The caller gets an empty optional, distinct
  // both from a failure and from a stored empty secret.
  if (secret == nullptr) return std::optional<std::string>();
  std::string value(secret);
  // The buffer is libsecret's and has its own free function, which also wipes it.
  secret_password_free(secret);
  return value;
}

std::expected<void, std::string> SecretStore::set(std::string_view account, std::string_view secret) {
  if (auto ready = check_unlocked(); !ready) return ready;
  const std::string name(account);
  const std::string value(secret);
  const std::string label = fmt::format("Corvana ({})", name);
  GUniqueOutPtr<GError> error;
  // The label is only what keyring programs show; items are matched by the attributes, so storing
  // again for the same account replaces its secret. The last null ends the attribute pairs.
  if (!secret_password_store_sync(&schema_, SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
                                  error.out(), kServiceAttribute, service_.c_str(), kAccountAttribute, name.c_str(),
                                  nullptr)) {
    return std::unexpected(failure("Failed to store the credential", error.get()));
  }
  return {};
}

std::expected<void, std::string> SecretStore::remove(std::string_view account) {
  if (auto ready = check_unlocked(); !ready) return ready;
  const std::string name(account);
  GUniqueOutPtr<GError> error;
  secret_password_clear_sync(&schema_, nullptr, error.out(), kServiceAttribute, service_.c_str(), kAccountAttribute,
                             name.c_str(), nullptr);
  // Only an error counts as failure. The call also returns false when nothing matched, so removing
  // an absent credential succeeds.
  if (error) return std::unexpected(failure("Failed to delete the credential", error.get()));
  return {};
}

}  // namespace corvana::platform
