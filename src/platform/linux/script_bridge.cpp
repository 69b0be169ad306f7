/*
 * Carries calls from the page's script to native code, and answers and events back. handle()
 * parses a message, checks its origin and then takes one of three ways: a piece of a long answer
 * from pending_, a facility run at once, or a command given to commands_, whose result
 * post_to_main brings back to the main loop. Events go the other way through deliver_events().
 * Until attach() has set the view, messages are refused, because no view means no allowed origin.
 * page_ and alive_ stop results that arrive after their page or the bridge has gone.
 */
#include "platform/linux/script_bridge.h"

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <variant>

#include "log/logging.h"
#include "shell/bridge_script.h"
#include "shell/ipc_envelope.h"

namespace corvana::platform {
namespace {

// A JS string over bytes that stay where they are until JavaScriptCore lets go of them.
void reply_with_text(WebKitScriptMessageReply* reply, JSCContext* context, std::shared_ptr<const std::string> owner,
                     std::size_t offset, std::size_t size) {
  // The GBytes does not copy the text, so a heap copy of the shared pointer keeps it alive until
  // the free function runs. The caller keeps the range inside the text: offset 4 with size 3
  // covers the bytes at 4, 5 and 6.
  auto* holder = new std::shared_ptr<const std::string>(std::move(owner));
  GUniquePtr<GBytes> bytes(g_bytes_new_with_free_func(
      (*holder)->data() + offset, size,
      [](gpointer data) { delete static_cast<std::shared_ptr<const std::string>*>(data); }, holder));
  auto value = GRefPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(context, bytes.get()));
  webkit_script_message_reply_return_value(reply, value.get());
}

void reply_with_text(WebKitScriptMessageReply* reply, JSCContext* context, std::string text) {
  auto owner = std::make_shared<const std::string>(std::move(text));
  // Read before the call, because arguments are evaluated in no fixed order and the move could
  // empty owner first.
  const auto size = owner->size();
  reply_with_text(reply, context, std::move(owner), 0, size);
}

// GLib runs the task on the main loop; g_idle_add_full may be called from any thread.
void post_to_main(std::function<void()> task) {
  // The task moves to the heap and runs once: G_SOURCE_REMOVE ends the source, and its destroy
  // function then deletes the task. The default priority keeps answers from waiting behind
  // ordinary idle work.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace

ScriptBridge::ScriptBridge(WebKitUserContentManager* content, std::string allowed_origin,
                           shell::ShellServices& services, shell::CommandHandler commands,
                           std::shared_ptr<shell::EventChannel> events)
    : content_(content),
      allowed_origin_(std::move(allowed_origin)),
      services_(services),
      events_(std::move(events)),
      commands_(std::move(commands), post_to_main) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content, shell::kBridgeHandlerName, nullptr);
  const std::string signal = fmt::format("script-message-with-reply-received::{}", shell::kBridgeHandlerName);
  // The signal's detail is the handler's name, so on_message hears only the messages sent to this
  // handler.
  message_signal_ = SignalConnection(content, g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), this));

  // Only the top frame of our own pages gets the bridge; no other page is ever told it exists.
  const std::string allowed_pages = allowed_origin_ + "/*";
  const char* allow_list[] = {allowed_pages.c_str(), nullptr};
  const std::string source(shell::bridge_script());
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, script);
  // The content manager holds its own reference to the script, so ours can go.
  webkit_user_script_unref(script);
}

ScriptBridge::~ScriptBridge() {
  // The channel is shared and can outlive the bridge, while its callback holds a bare pointer to
  // the bridge, so it is detached first.
  if (events_) events_->detach();
  // Takes away every script of this content manager, not just the bridge's own, so one that other
  // code added there goes too.
  webkit_user_content_manager_remove_all_scripts(content_.get());
  webkit_user_content_manager_unregister_script_message_handler(content_.get(), shell::kBridgeHandlerName);
}

gboolean ScriptBridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) {
  static_cast<ScriptBridge*>(self)->handle(value, reply);
  // TRUE tells WebKit that the message is taken care of, even when the reply is held and comes
  // later.
  return TRUE;
}

void ScriptBridge::attach(WebKitWebView* view) {
  view_ = view;
  if (!events_) return;
  events_->attach(post_to_main, [this](std::string batch, std::function<void()> done) {
    return deliver_events(std::move(batch), std::move(done));
  });
}

// Raising page_ makes the answers of running commands stale. A call submitted while page_ was 3
// finds 4 when its result arrives, and gets an error instead of the result.
void ScriptBridge::page_changed() {
  pending_.clear();
  ++page_;
  if (events_) events_->page_changed();
}

bool ScriptBridge::shows_allowed_origin() const {
  // The answer is no before attach() and while the view has no address yet.
  const char* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
  return uri != nullptr && shell::origin_of(uri) == allowed_origin_;
}

bool ScriptBridge::from_allowed_origin(const std::string& claimed_origin) const {
  // The message says which page sent it, and the view says which page it shows: both must be ours.
  // The view cannot hold another origin's page in any frame, since navigation there is refused.
  return claimed_origin == allowed_origin_ && shows_allowed_origin();
}

// Returns false when the view shows another origin; the batch is then not sent and done is never
// called. After true, done runs when the script call has finished, whether it succeeded or failed.
bool ScriptBridge::deliver_events(std::string batch, std::function<void()> done) {
  if (!shows_allowed_origin()) return false;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  // The dictionary's keys become the variables the script body can read, so "origin" and "batch"
  // must match the names used in deliver_events_body().
  g_variant_dict_insert(&arguments, "origin", "s", allowed_origin_.c_str());
  g_variant_dict_insert(&arguments, "batch", "s", batch.c_str());
  // The finished dictionary comes with a floating reference; sinking it gives us one of our own
  // for the pointer to release.
  const GUniquePtr<GVariant> packed(g_variant_ref_sink(g_variant_dict_end(&arguments)));
  const std::string_view body = shell::deliver_events_body();
  // No world given: the page's own, where the bridge script lives; and the top frame only.
  webkit_web_view_call_async_javascript_function(
      view_, body.data(), static_cast<gssize>(body.size()), packed.get(), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        // Takes the function back from the raw pointer, so it is freed on leaving. The callback
        // uses nothing of the bridge, which may be gone by now.
        const std::unique_ptr<std::function<void()>> taken(static_cast<std::function<void()>*>(data));
        GUniqueOutPtr<GError> error;
        auto value = GRefPtr<JSCValue>::adopt(
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
        if (error) log::shell().debug("Events were not handed to the page: {}", error->message);
        (*taken)();
      },
      new std::function<void()>(std::move(done)));
  return true;
}

// A success passes through pending_, which keeps long answers for take_piece(), and a failure
// becomes text as well. Both resolve the page's promise with a string, whereas the error messages
// sent from handle() reject it.
void ScriptBridge::answer(WebKitScriptMessageReply* reply, JSCContext* context, shell::InvokeReply result) {
  reply_with_text(reply, context,
                  result ? pending_.reply_for(std::move(*result)) : shell::failure_reply(result.error()));
}

void ScriptBridge::handle(JSCValue* value, WebKitScriptMessageReply* reply) {
  JSCContext* context = jsc_value_get_context(value);
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "Bridge message is not a string");
    return;
  }
  GUniquePtr<gchar> text(jsc_value_to_string(value));
  auto message = shell::parse_bridge_message(text.get());
  if (!message) {
    webkit_script_message_reply_return_error_message(reply, message.error().c_str());
    return;
  }
  // Every kind of message must have an origin member: a new kind without one does not compile
  // here.
  const std::string& origin = std::visit([](const auto& m) -> const std::string& { return m.origin; }, *message);
  if (!from_allowed_origin(origin)) {
    log::shell().warn("Refused a bridge call from origin '{}'", origin);
    const auto refusal = fmt::format("Calls are only accepted from {}", allowed_origin_);
    webkit_script_message_reply_return_error_message(reply, refusal.c_str());
    return;
  }

  if (const auto* piece = std::get_if<shell::PieceMessage>(&*message)) {
    auto found = pending_.take_piece(piece->id, piece->index);
    if (!found) {
      webkit_script_message_reply_return_error_message(reply, found.error().c_str());
      return;
    }
    // The piece comes with a share in the whole answer, so its text stays valid even if
    // page_changed() clears pending_ while JavaScriptCore still reads it.
    reply_with_text(reply, context, std::move(found->answer), found->piece.offset, found->piece.size);
    return;
  }

  const auto& call = std::get<shell::CallMessage>(*message);
  // Facility names are tested first, so a command with the same name would never reach the worker.
  if (shell::is_facility(call.name)) {
    answer(reply, context, shell::call_facility(services_, call.name, call.args));
    return;
  }
  // The reply is sent after this function has returned, so it needs a reference of its own. The
  // shared pointer lets copies of the callback share that reference, and the last one releases it.
  std::shared_ptr<WebKitScriptMessageReply> held(webkit_script_message_reply_ref(reply),
                                                 webkit_script_message_reply_unref);
  commands_.submit(call.name, nlohmann::json(call.args),
                   [this, alive = std::weak_ptr<void>(alive_), page = page_, held,
                    context = GRefPtr<JSCContext>(context)](shell::InvokeReply result) {
                     // Must come before the page check, since comparing page_ already reads the
                     // bridge. A result for a destroyed bridge is dropped without a reply.
                     if (alive.expired()) return;
                     if (page != page_) {
                       webkit_script_message_reply_return_error_message(held.get(), "The page went away");
                       return;
                     }
                     answer(held.get(), context.get(), std::move(result));
                   });
}

}  // namespace corvana::platform
