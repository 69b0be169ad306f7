#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "platform/linux/glib_ptr.h"
#include "shell/ipc/command_table.h"
#include "shell/ipc/event_channel.h"
#include "shell/ipc/router.h"

namespace corvana::platform {

// WebKit's end of the page's door: injects the bridge script into the top frame of pages of
// `allowed_origin`, hands the messages it posts to the shell's router with the view's address, and
// hands native events to the same pages.
class ScriptBridge {
 public:
  // `events` may be null: the page then gets no events.
  // `answers_url`: where the page's scheme serves the pieces of long answers (see shell::kAnswerPath).
  ScriptBridge(WebKitUserContentManager* content, std::string allowed_origin, std::string_view answers_url,
               shell::CommandTable commands, std::shared_ptr<shell::EventChannel> events);
  ScriptBridge(const ScriptBridge&) = delete;
  ScriptBridge& operator=(const ScriptBridge&) = delete;
  ~ScriptBridge();

  // The view whose current page must be of the allowed origin; set once the view exists. Once it is
  // destroyed (its window closed) the page gets no more events and no call reads its address.
  void attach(WebKitWebView* view);
  // The pieces of long answers, for the requests of them under the app's scheme.
  shell::AnswerPieces& answer_pieces() { return router_; }
  // The page went away: answers it was still fetching, and events it was not handed yet, are dropped.
  void page_changed();

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  void handle(JSCValue* value, WebKitScriptMessageReply* reply);
  std::string_view view_uri() const;
  bool deliver_events(std::string batch, std::function<void()> done);
  void view_destroyed();

  GRefPtr<WebKitUserContentManager> content_;
  WebKitWebView* view_ = nullptr;
  std::shared_ptr<shell::EventChannel> events_;
  shell::Router router_;
  SignalConnection message_signal_;
  SignalConnection view_signal_;
};

}  // namespace corvana::platform
