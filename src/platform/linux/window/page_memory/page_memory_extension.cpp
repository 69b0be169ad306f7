// Loaded into the page's web process, where the window cannot reach: on the window's message it
// collects the page's JavaScript garbage at once. The body of a request to Gemini is a Blob the
// network process keeps until the page's collector frees its wrapper, and after the hand-off
// nothing in the page allocates enough to start a collection, so without this the body stayed in
// the network process for as long as the window lived.
#include <JavaScriptCore/JavaScript.h>
#include <dlfcn.h>
#include <webkit2/webkit-web-extension.h>

#include "platform/linux/window/page_memory/page_memory_message.h"

namespace {

using Collect = void (*)(JSContextRef);

// JavaScriptCore's public JSGarbageCollect only counts the heap as abandoned: measured, it freed
// nothing within seconds. The full collection its own test tools call is exported, not declared;
// a JavaScriptCore without it gets the public call.
Collect full_collection() {
  if (void* symbol = dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging")) {
    return reinterpret_cast<Collect>(symbol);
  }
  return &JSGarbageCollect;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), corvana::platform::kCollectGarbageMessage) != 0) return FALSE;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  // The frame's JSCContext has no way to its C context; this call is the one that gives it.
  JSGlobalContextRef context = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
  G_GNUC_END_IGNORE_DEPRECATIONS
  full_collection()(context);
  webkit_user_message_send_reply(message, webkit_user_message_new(corvana::platform::kCollectGarbageMessage, nullptr));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
