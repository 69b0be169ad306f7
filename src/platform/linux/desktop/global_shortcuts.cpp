/*
 * Registers global shortcuts with the desktop portal and passes each activation to the activated
 * callback. The constructor asks for a session; its answer stores the session handle, subscribes
 * to Activated and calls bind(), which sends the shortcuts. Both steps go through call(), since
 * the portal answers a method twice: a reply that only confirms the request, then a Response
 * signal with the results. Subscriptions awaiting a Response sit in pending_ until forget() or the
 * destructor drops them, the lasting one in subscriptions_.
 */
#include "platform/linux/desktop/global_shortcuts.h"

#include <unistd.h>

#include <fmt/format.h>

#include <memory>

#include "log/logging.h"

namespace corvana::platform {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

// The Request object a call with `token` answers on, as the portal names it.
std::string request_path(GDBusConnection* connection, const std::string& token) {
  // The name starts with a colon, which is skipped, and its dots become underscores: for :1.42 and
  // the token corvana_bind_7 the path ends in /request/1_42/corvana_bind_7. It must match the
  // portal's own path exactly, or the answer is not seen.
  std::string sender = g_dbus_connection_get_unique_name(connection) + 1;
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return fmt::format("{}/request/{}/{}", kPortalPath, sender, token);
}

}  // namespace

// What a Response needs. It belongs to the signal subscription, whose free function deletes it;
// the method call only borrows it.
struct GlobalShortcuts::Answer {
  GlobalShortcuts* owner;
  guint subscription = 0;
  std::function<void(GVariant*)> then;
};

GlobalShortcuts::GlobalShortcuts(std::vector<shell::GlobalShortcut> shortcuts,
                                 std::function<void(std::string_view id)> activated)
    : shortcuts_(std::move(shortcuts)),
      activated_(std::move(activated)),
      cancellable_(GRefPtr<GCancellable>::adopt(g_cancellable_new())) {
  GUniqueOutPtr<GError> error;
  connection_ = GRefPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  // Without a session bus or shortcuts the object stays idle: both subscription sets remain empty,
  // so the destructor never uses a null connection.
  if (!connection_ || shortcuts_.empty()) return;
  const std::string token = fmt::format("corvana_session_{}", getpid());
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(token.c_str()));
  call("CreateSession", g_variant_new("(a{sv})", &options), token, [this](GVariant* results) {
    const gchar* session = nullptr;
    if (!g_variant_lookup(results, "session_handle", "&s", &session)) return;
    // Copied, as the string is borrowed from results, which are released after this handler.
    session_ = session;
    // Subscribed before bind(), so that a shortcut cannot fire unheard once it is bound.
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(connection_.get(), kPortal, kInterface, "Activated",
                                                                kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                                on_activated, this, nullptr));
    bind();
  });
}

GlobalShortcuts::~GlobalShortcuts() {
  // The unsubscribing below releases the Answers; a cancelled call's callback returns before it
  // would touch one.
  g_cancellable_cancel(cancellable_.get());
  for (const guint subscription : subscriptions_) g_dbus_connection_signal_unsubscribe(connection_.get(), subscription);
  for (const guint subscription : pending_) g_dbus_connection_signal_unsubscribe(connection_.get(), subscription);
}

// Erasing doubles as the check that the subscription is still open, so a second call for the same
// id does nothing and the destructor does not unsubscribe it again.
void GlobalShortcuts::forget(guint subscription) {
  // The answer's data goes with its subscription.
  if (pending_.erase(subscription) != 0) g_dbus_connection_signal_unsubscribe(connection_.get(), subscription);
}

void GlobalShortcuts::bind() {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
  for (const auto& shortcut : shortcuts_) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(shortcut.description.c_str()));
    g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                          g_variant_new_string(shortcut.preferred_trigger.c_str()));
    g_variant_builder_add(&list, "(sa{sv})", shortcut.id.c_str(), &properties);
  }
  // The prefix differs from the session's, so the two requests answer on different paths.
  const std::string token = fmt::format("corvana_bind_{}", getpid());
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  call("BindShortcuts", g_variant_new("(oa(sa{sv})sa{sv})", session_.c_str(), &list, "", &options), token,
       [](GVariant*) { log::shell().info("The desktop bound the global shortcuts"); });
}

void GlobalShortcuts::call(const char* method, GVariant* parameters, const std::string& token,
                           std::function<void(GVariant* results)> then) {
  // Subscribed before the call, so that an answer that comes at once is not missed.
  auto* answer = new Answer{this, 0, std::move(then)};
  answer->subscription = g_dbus_connection_signal_subscribe(
      connection_.get(), kPortal, kRequestInterface, "Response", request_path(connection_.get(), token).c_str(),
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* response, gpointer data) {
        auto* taken = static_cast<Answer*>(data);
        guint32 code = 1;
        GVariant* results = nullptr;
        // The @ hands over a reference to the results, which owned holds until then has run.
        g_variant_get(response, "(u@a{sv})", &code, &results);
        const GUniquePtr<GVariant> owned(results);
        if (code == 0) {
          taken->then(results);
        } else {
          log::shell().info("The desktop declined the global shortcuts ({})", code);
        }
        // Last, because it releases the Answer that taken points to.
        taken->owner->forget(taken->subscription);
      },
      answer, +[](gpointer data) { delete static_cast<Answer*>(data); });
  pending_.insert(answer->subscription);
  g_dbus_connection_call(
      connection_.get(), kPortal, kPortalPath, kInterface, method, parameters, G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable_.get(),
      +[](GObject* connection, GAsyncResult* result, gpointer data) {
        GUniqueOutPtr<GError> error;
        GUniquePtr<GVariant> reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, error.out()));
        // On success the Response, and on cancellation the destructor, may already have released
        // the Answer, so data is used only past this line.
        if (reply || g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        // No portal, or one without global shortcuts: the answer never comes.
        log::shell().info("No global shortcuts from the desktop: {}", error->message);
        auto* taken = static_cast<Answer*>(data);
        taken->owner->forget(taken->subscription);
      },
      answer);
}

void GlobalShortcuts::on_activated(GDBusConnection*, const char*, const char*, const char*, const char*,
                                   GVariant* parameters, gpointer self) {
  auto* me = static_cast<GlobalShortcuts*>(self);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
  const gchar* session = nullptr;
  const gchar* id = nullptr;
  g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, nullptr, nullptr);
  // The subscription does not filter by session, so the handle is compared here, as text.
  if (session == me->session_ && me->activated_) me->activated_(id);
}

}  // namespace corvana::platform
