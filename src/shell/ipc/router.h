#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "shell/ipc/answer_pieces.h"
#include "shell/ipc/command_table.h"
#include "shell/ipc/command_worker.h"
#include "shell/ipc/pending_answers.h"

namespace corvana::shell {

// How a backend answers one message of the page. Exactly one of the two is called, once, on the main
// thread.
class Answer {
 public:
  virtual ~Answer() = default;
  // Resolves the page's message with `size` bytes of `text` from `offset`; `text` stays alive for as
  // long as the backend holds it.
  virtual void resolve(std::shared_ptr<const std::string> text, std::size_t offset, std::size_t size) = 0;
  // Rejects the page's message with an error of this text.
  virtual void reject(std::string_view message) = 0;
};

// The one door for the page's messages, the same for every backend: reads a message, checks its
// origin, hands out pieces of long answers, runs the command table (on the main thread or the
// command worker, or started on the main thread and answered later, as the entry says) and drops
// answers for a page that went away.
class Router final : public AnswerPieces {
 public:
  // `key`, when not empty, is a secret only the bridge script of the app's top frame knows: a
  // message or piece request without it is refused, whatever origin it claims. Another frame of the
  // page (a sandboxed one claims the app's origin all the same) and a request it makes under the
  // app's scheme (a no-cors one carries no Origin header) never learn it.
  Router(std::string allowed_origin, CommandTable table, CommandWorker::PostToMain post,
         std::size_t piece_size = PendingAnswers::kPieceSize, std::string key = {});
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Main thread. `message` is the text the bridge script posted; `view_uri` the address of the page
  // the view shows now, empty when it shows none.
  void handle(std::string_view message, std::string_view view_uri, std::unique_ptr<Answer> answer);

  // Main thread. A piece of a long answer, for a request of it under the app's scheme: only the
  // app's own page is given it, as with piece messages.
  std::expected<PendingAnswers::PieceText, std::string> take(AnswerPiece wanted, const PieceRequester& from) override;

  // Whether the view's page is of the app's own origin: calls are taken, and events handed, only then.
  bool shows_allowed_origin(std::string_view view_uri) const;

  // A new page began loading: what the old one was still fetching or waiting for never reaches it.
  void page_changed();

  const std::string& allowed_origin() const { return allowed_origin_; }
  const std::string& key() const { return key_; }

 private:
  void settle(Answer& answer, Reply reply);
  bool knows_key(std::string_view key) const;
  // Settles `answer` with a reply that comes later on the main thread, unless the page or the
  // router went away meanwhile.
  Respond later(std::unique_ptr<Answer> answer);

  std::string allowed_origin_;
  std::string key_;
  std::shared_ptr<const CommandTable> table_;
  PendingAnswers pending_;
  std::uint64_t page_ = 0;  // counts loads, so an answer never reaches a later page
  // Answers the worker posted to the main loop find out through this whether the router is gone.
  std::shared_ptr<void> alive_ = std::make_shared<int>(0);
  CommandWorker worker_;
};

}  // namespace corvana::shell
