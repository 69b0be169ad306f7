#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/linux/glib_ptr.h"
#include "shell/command_worker.h"
#include "shell/event_channel.h"
#include "shell/invoke_router.h"
#include "shell/pending_answers.h"

namespace corvana::platform {

// The page's end of the IPC: injects the bridge script into pages of `allowed_origin` and answers
// its messages. Facilities answer at once on the main thread; the command table's calls run on the
// command worker and are answered when they are done. Calls from any other origin are refused
// before anything runs. Native events reach the top frame of pages of `allowed_origin` only.
class ScriptBridge {
 public:
  // `events` may be null: the page then gets no events.
  ScriptBridge(WebKitUserContentManager* content, std::string allowed_origin, shell::ShellServices& services,
               shell::CommandHandler commands, std::shared_ptr<shell::EventChannel> events);
  ScriptBridge(const ScriptBridge&) = delete;
  ScriptBridge& operator=(const ScriptBridge&) = delete;
  ~ScriptBridge();

  // The view whose current page must be of the allowed origin; set once the view exists.
  void attach(WebKitWebView* view);
  // The page went away: answers it was still fetching, and events it was not handed yet, are dropped.
  void page_changed();

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  void handle(JSCValue* value, WebKitScriptMessageReply* reply);
  // A call's answer or failure, long answers announced for fetching in pieces.
  void answer(WebKitScriptMessageReply* reply, JSCContext* context, shell::InvokeReply result);
  bool from_allowed_origin(const std::string& claimed_origin) const;
  bool shows_allowed_origin() const;
  bool deliver_events(std::string batch, std::function<void()> done);

  GRefPtr<WebKitUserContentManager> content_;
  std::string allowed_origin_;
  shell::ShellServices& services_;
  shell::PendingAnswers pending_;
  WebKitWebView* view_ = nullptr;
  std::uint64_t page_ = 0;  // counts loads, so an answer never reaches a later page
  // Answers the worker posted to the main loop find out through this whether the bridge is gone.
  std::shared_ptr<void> alive_ = std::make_shared<int>(0);
  std::shared_ptr<shell::EventChannel> events_;
  shell::CommandWorker commands_;  // after what its answers use: it is stopped first
  SignalConnection message_signal_;
};

}  // namespace corvana::platform
