#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace corvana::shell {

struct Piece {
  std::size_t offset;
  std::size_t size;
};

// Cuts `text` into pieces of at most `max_size` bytes that never split a UTF-8 sequence, because
// the page decodes every piece on its own. Empty text gives one empty piece.
std::vector<Piece> utf8_pieces(std::string_view text, std::size_t max_size);

}  // namespace corvana::shell
