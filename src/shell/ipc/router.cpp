/*
 * Checks who sent a page's message, then either hands out a waiting piece or runs a command.
 * Replies that are ready at once are settled directly; the others come back through the callback
 * that `later` builds, which first checks that the router and the page are still there. Both ways
 * end in `settle`, where a long answer is put into `pending_` for later piece requests.
 */
#include "shell/ipc/router.h"

#include <fmt/format.h>

#include <variant>

#include "log/logging.h"
#include "shell/ipc/ipc_envelope.h"

namespace corvana::shell {
namespace {

void resolve_with(Answer& answer, std::string text) {
  auto owner = std::make_shared<const std::string>(std::move(text));
  // Taken before the move, which leaves `owner` null.
  const auto size = owner->size();
  answer.resolve(std::move(owner), 0, size);
}

}  // namespace

// Members are initialised in the order they are declared, so `table_` is ready when `worker_`
// copies it. As the last member, `worker_` is also destroyed first, while the rest of the router
// still exists.
Router::Router(std::string allowed_origin, CommandTable table, CommandWorker::PostToMain post, std::size_t piece_size,
               std::string key)
    : allowed_origin_(std::move(allowed_origin)),
      key_(std::move(key)),
      table_(std::make_shared<const CommandTable>(std::move(table))),
      pending_(piece_size),
      worker_(table_, std::move(post)) {}

bool Router::shows_allowed_origin(std::string_view view_uri) const {
  return !view_uri.empty() && origin_of(view_uri) == allowed_origin_;
}

bool Router::knows_key(std::string_view key) const { return key_.empty() || key == key_; }

// An empty origin passes, since a request may come without one; the view and the key must then
// decide alone.
std::expected<PendingAnswers::PieceText, std::string> Router::take(AnswerPiece wanted, const PieceRequester& from) {
  // A frame of another origin inside our page asks with its own origin, or "null" when sandboxed.
  if (!shows_allowed_origin(from.view_uri) || (!from.origin.empty() && from.origin != allowed_origin_) ||
      !knows_key(from.key)) {
    log::shell().warn("Refused an answer piece to '{}' in a view that shows '{}'", from.origin, from.view_uri);
    return std::unexpected(fmt::format("Answers are only given to {}", allowed_origin_));
  }
  return pending_.take_piece(wanted.id, wanted.index);
}

// Both steps are needed: clearing drops answers already cut into pieces, and the new count makes
// calls still running reject theirs when they finish.
void Router::page_changed() {
  pending_.clear();
  ++page_;
}

void Router::settle(Answer& answer, Reply reply) {
  resolve_with(answer, reply ? pending_.reply_for(std::move(*reply)) : failure_reply(reply.error()));
}

void Router::handle(std::string_view text, std::string_view view_uri, std::unique_ptr<Answer> answer) {
  auto message = parse_bridge_message(text);
  if (!message) return answer->reject(message.error());
  const std::string& origin = std::visit([](const auto& m) -> const std::string& { return m.origin; }, *message);
  const std::string& key = std::visit([](const auto& m) -> const std::string& { return m.key; }, *message);
  // The message says which page sent it, and the view says which page it shows: both must be ours.
  // The view cannot hold another origin's page in any frame, since navigation there is refused.
  if (origin != allowed_origin_ || !knows_key(key) || !shows_allowed_origin(view_uri)) {
    log::shell().warn("Refused a bridge call from origin '{}'", origin);
    return answer->reject(fmt::format("Calls are only accepted from {}", allowed_origin_));
  }

  if (const auto* piece = std::get_if<PieceMessage>(&*message)) {
    auto found = pending_.take_piece(piece->id, piece->index);
    if (!found) return answer->reject(found.error());
    return answer->resolve(std::move(found->answer), found->piece.offset, found->piece.size);
  }

  auto& call = std::get<CallMessage>(*message);
  const Command* command = table_->find(call.name);
  // An unknown name also goes through the table here, so its reply is settled like any other.
  if (command == nullptr || command->runs_on == RunsOn::MainThread) {
    return settle(*answer, table_->call(call.name, call.args));
  }
  if (command->runs_on == RunsOn::MainThreadLater) return table_->start(call.name, call.args, later(std::move(answer)));
  worker_.submit(std::move(call.name), std::move(call.args), later(std::move(answer)));
}

Respond Router::later(std::unique_ptr<Answer> answer) {
  // Shared because a std::function, such as the worker's Done, needs a copyable closure, which a
  // captured unique_ptr would prevent.
  std::shared_ptr<Answer> held(std::move(answer));
  return [this, alive = std::weak_ptr<void>(alive_), page = page_, held](Reply reply) {
    // Must come first, since `page_` and `settle` are reached through `this`. The page check then
    // keeps an old page's long answer out of `pending_`: a call begun at count 3 is rejected once
    // the count is 4.
    if (alive.expired()) return;
    if (page != page_) return held->reject("The page went away");
    settle(*held, std::move(reply));
  };
}

}  // namespace corvana::shell
