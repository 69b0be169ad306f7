/*
 * Connects the page's script to the shell's router and event channel. The constructor registers
 * the message handler and injects the bridge script with the router's key; attach later supplies
 * the view and starts event delivery. A message goes through on_message and handle to the router,
 * which answers through a ScriptMessageAnswer. Events go the other way, through deliver_events,
 * which runs a script function in the view. view_ is null before attach and after the view's
 * destruction, and both directions depend on it for the page's address.
 */
#include "platform/linux/window/script_bridge.h"

#include "base/random_hex.h"

#include <fmt/format.h>

#include <functional>
#include <memory>

#include "log/logging.h"
#include "platform/linux/glib_callback.h"
#include "platform/linux/shared_bytes.h"
#include "shell/ipc/bridge_script.h"

namespace corvana::platform {
namespace {

// GLib runs the task on the main loop; it may be posted from any thread.
void post_to_main(std::function<void()> task) { run_on_main_loop(std::move(task)); }

// One script message's reply: a JS string over bytes that stay where they are until JavaScriptCore
// lets go of them, or an error.
class ScriptMessageAnswer final : public shell::Answer {
 public:
  // Takes a reference to the reply, since the router may answer long after the signal handler has
  // returned.
  ScriptMessageAnswer(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(context) {}
  ScriptMessageAnswer(const ScriptMessageAnswer&) = delete;
  ScriptMessageAnswer& operator=(const ScriptMessageAnswer&) = delete;
  ~ScriptMessageAnswer() override { webkit_script_message_reply_unref(reply_); }

  void resolve(std::shared_ptr<const std::string> text, std::size_t offset, std::size_t size) override {
    const auto bytes = shared_text_bytes(std::move(text), offset, size);
    auto value = GRefPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(context_.get(), bytes.get()));
    webkit_script_message_reply_return_value(reply_, value.get());
  }

  void reject(std::string_view message) override {
    // WebKit needs a null-terminated string, which a string_view does not promise.
    const std::string text(message);
    webkit_script_message_reply_return_error_message(reply_, text.c_str());
  }

 private:
  WebKitScriptMessageReply* reply_;
  GRefPtr<JSCContext> context_;
};

}  // namespace

ScriptBridge::ScriptBridge(WebKitUserContentManager* content, std::string allowed_origin, std::string_view answers_url,
                           shell::CommandTable commands, std::shared_ptr<shell::EventChannel> events)
    : content_(content),
      events_(std::move(events)),
      // 128 random bits: what only this bridge's script in the top frame knows.
      router_(std::move(allowed_origin), std::move(commands), post_to_main, shell::PendingAnswers::kPieceSize,
              base::random_hex(16)) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content, shell::kBridgeHandlerName, nullptr);
  const std::string signal = fmt::format("script-message-with-reply-received::{}", shell::kBridgeHandlerName);
  message_signal_ = SignalConnection(content, g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), this));

  // Only the top frame of our own pages gets the bridge; no other page is ever told it exists.
  const std::string allowed_pages = router_.allowed_origin() + "/*";
  const char* allow_list[] = {allowed_pages.c_str(), nullptr};
  const std::string source = shell::bridge_script(answers_url, router_.key());
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, script);
  // The content manager holds its own reference, so ours can go.
  webkit_user_script_unref(script);
}

ScriptBridge::~ScriptBridge() {
  // Detached first, because the channel's callback captures this object. The later calls clear the
  // content manager, and remove_all_scripts takes out every script on it, not just the bridge's.
  if (events_) events_->detach();
  webkit_user_content_manager_remove_all_scripts(content_.get());
  webkit_user_content_manager_unregister_script_message_handler(content_.get(), shell::kBridgeHandlerName);
}

void ScriptBridge::attach(WebKitWebView* view) {
  view_ = view;
  // view_ is a bare pointer that does not keep the view alive, so the signal has to clear it. The
  // swapped form passes the bridge as the first argument.
  view_signal_ = SignalConnection(
      view,
      g_signal_connect_swapped(view, "destroy", G_CALLBACK(+[](ScriptBridge* self) { self->view_destroyed(); }), this));
  if (!events_) return;
  events_->attach(post_to_main, [this](std::string batch, std::function<void()> done) {
    return deliver_events(std::move(batch), std::move(done));
  });
}

void ScriptBridge::view_destroyed() {
  // Events the recorder sent in the same main loop turn as the window's end are flushed after it.
  view_ = nullptr;
  // The view is going away, so the connection to it is dropped now rather than with the bridge.
  view_signal_.disconnect();
  if (events_) events_->detach();
}

void ScriptBridge::page_changed() {
  router_.page_changed();
  if (events_) events_->page_changed();
}

// Asks the view each time, as its address changes with navigation. The result points into WebKit's
// string, so use it at once and do not store it. Without a view or an address it is empty.
std::string_view ScriptBridge::view_uri() const {
  const char* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
  return uri != nullptr ? std::string_view(uri) : std::string_view();
}

gboolean ScriptBridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) {
  static_cast<ScriptBridge*>(self)->handle(value, reply);
  // TRUE tells WebKit that the message is handled and that the reply may come later.
  return TRUE;
}

void ScriptBridge::handle(JSCValue* value, WebKitScriptMessageReply* reply) {
  // Made before the type check, so a refusal and the router's answer both go out through the same
  // object.
  auto answer = std::make_unique<ScriptMessageAnswer>(reply, jsc_value_get_context(value));
  if (!jsc_value_is_string(value)) return answer->reject("Bridge message is not a string");
  GUniquePtr<gchar> text(jsc_value_to_string(value));
  router_.handle(text.get(), view_uri(), std::move(answer));
}

// Returns false when no page of the allowed origin is showing, and then done is not called. After
// true, done runs once the page's function has finished or failed.
bool ScriptBridge::deliver_events(std::string batch, std::function<void()> done) {
  if (view_ == nullptr || !router_.shows_allowed_origin(view_uri())) return false;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "origin", "s", router_.allowed_origin().c_str());
  g_variant_dict_insert(&arguments, "batch", "s", batch.c_str());
  // g_variant_dict_end returns a floating reference; sinking it makes it ours, for the smart
  // pointer to release.
  const GUniquePtr<GVariant> packed(g_variant_ref_sink(g_variant_dict_end(&arguments)));
  const std::string_view body = shell::deliver_events_body();
  // No world given: the page's own, where the bridge script lives; and the top frame only.
  webkit_web_view_call_async_javascript_function(
      view_, body.data(), static_cast<gssize>(body.size()), packed.get(), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        // Takes back the callback given to hand_over below, so it is freed when this function
        // ends.
        const auto taken = UserData<void()>::take(data);
        GUniqueOutPtr<GError> error;
        auto value = GRefPtr<JSCValue>::adopt(
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
        if (error) log::shell().debug("Events were not handed to the page: {}", error->message);
        (*taken)();
      },
      UserData<void()>::hand_over(std::move(done)));
  return true;
}

}  // namespace corvana::platform
