#include "shell/ipc/utf8_pieces.h"

namespace corvana::shell {
namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::vector<Piece> utf8_pieces(std::string_view text, std::size_t max_size) {
  std::vector<Piece> pieces;
  std::size_t offset = 0;
  do {
    std::size_t end = offset + max_size;
    if (end >= text.size()) {
      end = text.size();
    } else {
      // Back off to the start of the sequence the cut would split; a sequence is at most 4 bytes,
      // so a piece smaller than that may hold none whole and is left as it is.
      std::size_t back = end;
      while (back > offset && is_continuation(text[back])) --back;
      if (back > offset) end = back;
    }
    pieces.push_back({offset, end - offset});
    offset = end;
  } while (offset < text.size());
  return pieces;
}

}  // namespace corvana::shell
