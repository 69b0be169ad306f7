/*
 * Keeps long answers under increasing ids and hands out their pieces as offsets into one shared
 * string, so no piece is copied.
 */
#include "shell/ipc/pending_answers.h"

#include <fmt/format.h>

#include <algorithm>

#include "shell/ipc/ipc_envelope.h"

namespace corvana::shell {

std::string PendingAnswers::reply_for(std::string answer_json) {
  if (answer_json.size() < piece_size_) return answer_reply(answer_json);
  auto answer = std::make_shared<const std::string>(std::move(answer_json));
  auto pieces = utf8_pieces(*answer, piece_size_);
  const auto id = next_id_++;
  // Read before the pieces are moved into the map, which leaves the local vector without them.
  const auto count = pieces.size();
  waiting_.emplace(id, Waiting{std::move(answer), std::move(pieces)});
  return pieces_reply(id, count);
}

std::expected<PendingAnswers::PieceText, std::string> PendingAnswers::take_piece(std::uint64_t id, std::size_t index) {
  const auto found = waiting_.find(id);
  if (found == waiting_.end() || index >= found->second.pieces.size()) {
    return std::unexpected(fmt::format("No answer piece {} of {}", index, id));
  }
  auto& waiting = found->second;
  // Copies the shared pointer before the entry can be erased below, so the last piece's bytes
  // outlive it. A piece may be taken again until every piece has been taken once; after that the
  // id is unknown.
  PieceText text{waiting.answer, waiting.pieces[index]};
  waiting.taken[index] = true;
  if (std::ranges::find(waiting.taken, false) == waiting.taken.end()) waiting_.erase(found);
  return text;
}

}  // namespace corvana::shell
