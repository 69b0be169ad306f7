#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>

#include "shell/ipc/utf8_pieces.h"

namespace corvana::shell {

// Long answers wait here while the page fetches them piece by piece, by piece messages or from the
// app's scheme: one reply per piece keeps both processes' peak memory near the answer's own size,
// where one reply of the whole answer costs several copies of it.
class PendingAnswers {
 public:
  // The web process makes each piece from the scheme into a Blob in one task of its main thread, and
  // holds it whole meanwhile: for a recording's 95 MB, pieces of a megabyte kept the page's frame
  // gaps at a quarter of a second where 8 MB pieces gave about one, the hand-off no slower.
  static constexpr std::size_t kPieceSize = 1024 * 1024;

  explicit PendingAnswers(std::size_t piece_size = kPieceSize) : piece_size_(piece_size) {}

  // The reply text for a successful call: the answer itself when it fits in one piece, else the
  // announcement of its pieces, which are kept until every one has been fetched. The page fetches
  // them side by side, so they may come in any order.
  std::string reply_for(std::string answer_json);

  struct PieceText {
    std::shared_ptr<const std::string> answer;  // keeps the bytes alive while they are sent
    Piece piece;
  };
  std::expected<PieceText, std::string> take_piece(std::uint64_t id, std::size_t index);

  // Drops every waiting answer, for a page that went away before fetching them.
  void clear() { waiting_.clear(); }
  std::size_t waiting() const { return waiting_.size(); }

 private:
  struct Waiting {
    std::shared_ptr<const std::string> answer;
    std::vector<Piece> pieces;
    std::vector<bool> taken = std::vector<bool>(pieces.size(), false);
  };

  std::size_t piece_size_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Waiting> waiting_;
};

}  // namespace corvana::shell
