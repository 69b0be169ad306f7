#include "platform/linux/desktop/secret_store.h"

#include <libsecret/secret.h>

#include <fmt/format.h>

#include <utility>

#include "log/logging.h"
#include "platform/linux/glib_ptr.h"

namespace corvana::platform {
namespace {

constexpr const char* kServiceAttribute = "service";
constexpr const char* kAccountAttribute = "account";
// The label libsecret itself gives the default collection it creates for a store.
constexpr const char* kDefaultCollectionLabel = "Default keyring";

constexpr const char* kNoService = "No Secret Service is available";
constexpr const char* kLocked = "The keyring is locked; unlock it and try again";
constexpr const char* kNoDefaultCollection = "The Secret Service has no default keyring";
constexpr const char* kTimedOut = "The keyring did not answer in time; try again";

std::string failure(const char* what, const GError* error) {
  return fmt::format("{}: {}", what, error != nullptr ? error->message : "unknown error");
}

shell::Failure no_service(const GError* error) {
  return shell::Failure{shell::FailureCode::NoCredentialStore, failure(kNoService, error)};
}

shell::Failure refused(std::string message) { return shell::Failure{shell::FailureCode::Refused, std::move(message)}; }

}  // namespace

struct SecretStore::Schema {
  explicit Schema(std::string service_name) : service(std::move(service_name)), name(service + ".Credential") {
    schema.name = name.c_str();
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {kServiceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {kAccountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
  }
  Schema(const Schema&) = delete;
  Schema& operator=(const Schema&) = delete;

  std::string service;
  std::string name;
  SecretSchema schema{};
};

// One call, from finding the service to the answer. Each step is one asynchronous libsecret call
// under a deadline. The pending call and the deadline each own a reference to the operation, so it
// lives until the last of them is done, also when the deadline has answered and cancelled the call.
class SecretStore::Operation : public std::enable_shared_from_this<Operation> {
 public:
  enum class Kind { Get, Set, Remove };

  Operation(std::shared_ptr<const Schema> schema, SecretStoreDeadlines deadlines, Kind kind, std::string account,
            std::string secret, std::function<void(Secret)> answer)
      : schema_(std::move(schema)),
        deadlines_(deadlines),
        kind_(kind),
        account_(std::move(account)),
        secret_(std::move(secret)),
        answer_(std::move(answer)) {}
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  void begin() {
    arm(deadlines_.answer, "finding the Secret Service");
    secret_service_get(SECRET_SERVICE_NONE, cancellable_.get(), &Operation::step<&Operation::found_service>, hold());
  }

 private:
  using Step = void (Operation::*)(GAsyncResult*);

  // A reference for one pending GLib call, handed back to `step`, which drops it.
  gpointer hold() { return new std::shared_ptr<Operation>(shared_from_this()); }

  template <Step next>
  static void step(GObject*, GAsyncResult* result, gpointer held) {
    const std::unique_ptr<std::shared_ptr<Operation>> self(static_cast<std::shared_ptr<Operation>*>(held));
    // After the deadline answered, the cancelled call's late result is of no use to anyone.
    if ((*self)->answered_) return;
    ((**self).*next)(result);
  }

  void found_service(GAsyncResult* result) {
    GUniqueOutPtr<GError> error;
    service_ = GRefPtr<SecretService>::adopt(secret_service_get_finish(result, error.out()));
    if (!service_) return finish(std::unexpected(no_service(error.get())));
    arm(deadlines_.answer, "finding the default keyring");
    secret_collection_for_alias(service_.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable_.get(),
                                &Operation::step<&Operation::found_collection>, hold());
  }

  // A lookup in a locked collection answers "nothing" without an error, and a store there fails;
  // so the default collection is unlocked first, which brings up the desktop's prompt.
  void found_collection(GAsyncResult* result) {
    GUniqueOutPtr<GError> error;
    collection_ = GRefPtr<SecretCollection>::adopt(secret_collection_for_alias_finish(result, error.out()));
    if (error) return finish(std::unexpected(no_service(error.get())));
    if (!collection_) {
      // Reading or deleting needs no collection of its own: nothing can be stored in one that is
      // not there, and other collections are searched all the same.
      if (kind_ != Kind::Set) return run();
      arm(deadlines_.prompt, "creating the default keyring");
      secret_collection_create(service_.get(), kDefaultCollectionLabel, SECRET_COLLECTION_DEFAULT,
                               SECRET_COLLECTION_CREATE_NONE, cancellable_.get(), &Operation::step<&Operation::created>,
                               hold());
      return;
    }
    if (!secret_collection_get_locked(collection_.get())) return run();
    arm(deadlines_.prompt, "unlocking the default keyring");
    GUniquePtr<GList> objects(g_list_append(nullptr, collection_.get()));
    secret_service_unlock(service_.get(), objects.get(), cancellable_.get(), &Operation::step<&Operation::unlocked>,
                          hold());
  }

  void created(GAsyncResult* result) {
    GUniqueOutPtr<GError> error;
    collection_ = GRefPtr<SecretCollection>::adopt(secret_collection_create_finish(result, error.out()));
    if (!collection_) {
      log::shell().warn("{}", failure("Could not create the default keyring", error.get()));
      return finish(std::unexpected(refused(kNoDefaultCollection)));
    }
    run();
  }

  // A dismissed prompt unlocks nothing and is no error; a prompt that cannot be shown (no prompter
  // on this desktop) is one. The user is told the same in both cases.
  void unlocked(GAsyncResult* result) {
    GUniqueOutPtr<GError> error;
    const gint count = secret_service_unlock_finish(service_.get(), result, nullptr, error.out());
    if (error) log::shell().warn("{}", failure("Could not unlock the default keyring", error.get()));
    if (count <= 0) return finish(std::unexpected(refused(kLocked)));
    run();
  }

  void run() {
    arm(deadlines_.answer, "the credential call");
    const SecretSchema* schema = &schema_->schema;
    const char* service = schema_->service.c_str();
    switch (kind_) {
      case Kind::Get:
        secret_password_lookup(schema, cancellable_.get(), &Operation::step<&Operation::looked_up>, hold(),
                               kServiceAttribute, service, kAccountAttribute, account_.c_str(), nullptr);
        return;
      case Kind::Set: {
        const std::string label = fmt::format("Corvana ({})", account_);
        secret_password_store(schema, SECRET_COLLECTION_DEFAULT, label.c_str(), secret_.c_str(), cancellable_.get(),
                              &Operation::step<&Operation::stored>, hold(), kServiceAttribute, service,
                              kAccountAttribute, account_.c_str(), nullptr);
        return;
      }
      case Kind::Remove:
        secret_password_clear(schema, cancellable_.get(), &Operation::step<&Operation::cleared>, hold(),
                              kServiceAttribute, service, kAccountAttribute, account_.c_str(), nullptr);
        return;
    }
  }

  void looked_up(GAsyncResult* result) {
    GUniqueOutPtr<GError> error;
    gchar* secret = secret_password_lookup_finish(result, error.out());
    if (error)
      return finish(std::unexpected(
          shell::Failure{shell::FailureCode::Io, failure("Failed to read the credential", error.get())}));
    if (secret == nullptr) return finish(std::optional<std::string>());
    std::string value(secret);
    secret_password_free(secret);
    finish(std::optional<std::string>(std::move(value)));
  }

  void stored(GAsyncResult* result) {
    GUniqueOutPtr<GError> error;
    if (!secret_password_store_finish(result, error.out())) {
      return finish(std::unexpected(
          shell::Failure{shell::FailureCode::Io, failure("Failed to store the credential", error.get())}));
    }
    finish(std::optional<std::string>());
  }

  void cleared(GAsyncResult* result) {
    GUniqueOutPtr<GError> error;
    secret_password_clear_finish(result, error.out());
    if (error)
      return finish(std::unexpected(
          shell::Failure{shell::FailureCode::Io, failure("Failed to delete the credential", error.get())}));
    finish(std::optional<std::string>());
  }

  // Starts the deadline of the step about to begin, in place of the last one's.
  void arm(std::chrono::milliseconds limit, const char* what) {
    disarm();
    step_name_ = what;
    deadline_ =
        g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()), &Operation::on_deadline, hold(),
                           [](gpointer held) { delete static_cast<std::shared_ptr<Operation>*>(held); });
  }

  void disarm() {
    if (deadline_ != 0) g_source_remove(std::exchange(deadline_, 0));
  }

  static gboolean on_deadline(gpointer held) {
    Operation& self = **static_cast<std::shared_ptr<Operation>*>(held);
    self.deadline_ = 0;
    log::shell().warn("The Secret Service did not answer in time ({}); the call is cancelled", self.step_name_);
    // Answered first, so that a step the cancellation completes at once is ignored. Cancelling also
    // dismisses a prompt libsecret still waits on, so it does not linger.
    self.finish(std::unexpected(shell::Failure{shell::FailureCode::Timeout, kTimedOut}));
    g_cancellable_cancel(self.cancellable_.get());
    return G_SOURCE_REMOVE;
  }

  void finish(Secret result) {
    if (answered_) return;
    answered_ = true;
    disarm();
    answer_(std::move(result));
  }

  std::shared_ptr<const Schema> schema_;
  SecretStoreDeadlines deadlines_;
  Kind kind_;
  std::string account_;
  std::string secret_;
  std::function<void(Secret)> answer_;
  GRefPtr<GCancellable> cancellable_ = GRefPtr<GCancellable>::adopt(g_cancellable_new());
  GRefPtr<SecretService> service_;
  GRefPtr<SecretCollection> collection_;
  guint deadline_ = 0;
  const char* step_name_ = "";
  bool answered_ = false;
};

SecretStore::SecretStore(std::string service, SecretStoreDeadlines deadlines)
    : schema_(std::make_shared<const Schema>(std::move(service))), deadlines_(deadlines) {}

void SecretStore::get(std::string_view account, std::function<void(Secret)> answer) {
  std::make_shared<Operation>(schema_, deadlines_, Operation::Kind::Get, std::string(account), std::string(),
                              std::move(answer))
      ->begin();
}

void SecretStore::set(std::string_view account, std::string_view secret, std::function<void(Done)> answer) {
  std::make_shared<Operation>(
      schema_, deadlines_, Operation::Kind::Set, std::string(account), std::string(secret),
      [answer = std::move(answer)](Secret result) { answer(result ? Done() : std::unexpected(result.error())); })
      ->begin();
}

void SecretStore::remove(std::string_view account, std::function<void(Done)> answer) {
  std::make_shared<Operation>(
      schema_, deadlines_, Operation::Kind::Remove, std::string(account), std::string(),
      [answer = std::move(answer)](Secret result) { answer(result ? Done() : std::unexpected(result.error())); })
      ->begin();
}

}  // namespace corvana::platform
