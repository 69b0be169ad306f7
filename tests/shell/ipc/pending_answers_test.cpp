/*
 * Checks how a text is cut into pieces at character boundaries, and how a long answer is kept
 * until the page has fetched it. reply_for gives a short answer back whole after =, or keeps a
 * long one and returns * with its id and piece count. take_piece then serves the pieces by id and
 * index in any order, and the answer is dropped once each index has been served, or on clear().
 */
#include "shell/ipc/pending_answers.h"

#include <gtest/gtest.h>

#include "shell/ipc/utf8_pieces.h"

namespace corvana::shell {
namespace {

// Joins the pieces in the order given, so a gap, an overlap or a swap makes the result differ from
// the text.
std::string join(std::string_view text, const std::vector<Piece>& pieces) {
  std::string out;
  for (const auto& piece : pieces) out.append(text.substr(piece.offset, piece.size));
  return out;
}

bool starts_sequence(std::string_view text, std::size_t offset) {
  // UTF-8 continuation bytes have the form 10xxxxxx: BC masked with C0 gives 80 and starts
  // nothing, while C3 gives C0 and does. The end of the text counts as a boundary.
  return offset >= text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

TEST(Utf8Pieces, NeverSplitsACharacterAndCoversTheText) {
  // One-, two-, three- and four-byte characters at every alignment against the cut size.
  const std::string text = "a\xC3\xBC\xE2\x80\x93\xF0\x9F\x8E\x99z\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  // Starts at 4, the length of the longest UTF-8 character, since a smaller piece could not hold
  // one. The last size exceeds the text, which then fits in one piece.
  for (std::size_t size = 4; size <= text.size() + 1; ++size) {
    const auto pieces = utf8_pieces(text, size);
    EXPECT_EQ(join(text, pieces), text) << size;
    for (const auto& piece : pieces) {
      EXPECT_LE(piece.size, size);
      EXPECT_GT(piece.size, 0u);
      EXPECT_TRUE(starts_sequence(text, piece.offset)) << "size " << size << " offset " << piece.offset;
      EXPECT_TRUE(starts_sequence(text, piece.offset + piece.size)) << "size " << size;
    }
  }
}

TEST(Utf8Pieces, EmptyTextIsOneEmptyPiece) {
  const auto pieces = utf8_pieces("", 8);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].size, 0u);
}

TEST(PendingAnswers, ShortAnswerTravelsWhole) {
  PendingAnswers pending(16);
  EXPECT_EQ(pending.reply_for(R"("short")"), R"(="short")");
  EXPECT_EQ(pending.waiting(), 0u);
}

TEST(PendingAnswers, LongAnswerWaitsInPiecesUntilTheLastIsTaken) {
  PendingAnswers pending(8);
  // The literal is split because the letters a to f would otherwise be read as more digits of the
  // \xBC escape.
  const std::string answer =
      "\"0123456789\xC3\xBC"
      "abcdefghij\"";
  const std::string reply = pending.reply_for(answer);
  ASSERT_EQ(reply.front(), '*');
  const auto colon = reply.find(':');
  // The id lies between the star and the colon, the count after the colon.
  const auto id = std::stoull(reply.substr(1, colon - 1));
  const auto count = std::stoull(reply.substr(colon + 1));
  ASSERT_GT(count, 1u);

  std::string joined;
  for (std::size_t index = 0; index < count; ++index) {
    auto piece = pending.take_piece(id, index);
    ASSERT_TRUE(piece.has_value()) << piece.error();
    // Each piece shares ownership of the whole answer, so its text is still there after the last
    // take has removed the answer from `pending`.
    joined.append(piece->answer->substr(piece->piece.offset, piece->piece.size));
  }
  EXPECT_EQ(joined, answer);
  EXPECT_EQ(pending.waiting(), 0u);
  EXPECT_FALSE(pending.take_piece(id, 0).has_value());
}

// The page fetches the pieces side by side: the last may be taken first, and one taken twice counts once.
TEST(PendingAnswers, PiecesTakenInAnyOrderAreAllServedBeforeTheAnswerGoes) {
  PendingAnswers pending(4);
  const std::string answer = "\"abcdefghijkl\"";
  const std::string reply = pending.reply_for(answer);
  const auto colon = reply.find(':');
  const auto id = std::stoull(reply.substr(1, colon - 1));
  const auto count = std::stoull(reply.substr(colon + 1));
  // The answer is 14 bytes long, cut into 4, 4, 4 and 2.
  ASSERT_EQ(count, 4u);

  std::string pieces[4];
  // Index 1 is taken twice. If takes were merely counted, these four would use up the answer
  // before piece 0 had been served.
  for (const std::size_t index : {3u, 1u, 1u, 2u}) {
    auto piece = pending.take_piece(id, index);
    ASSERT_TRUE(piece.has_value()) << index << ": " << piece.error();
    pieces[index] = piece->answer->substr(piece->piece.offset, piece->piece.size);
  }
  EXPECT_EQ(pending.waiting(), 1u) << "piece 0 is still to come";
  auto first = pending.take_piece(id, 0);
  ASSERT_TRUE(first.has_value()) << first.error();
  pieces[0] = first->answer->substr(first->piece.offset, first->piece.size);
  EXPECT_EQ(pieces[0] + pieces[1] + pieces[2] + pieces[3], answer);
  EXPECT_EQ(pending.waiting(), 0u);
}

TEST(PendingAnswers, UnknownPiecesAndClearedAnswersFail) {
  PendingAnswers pending(4);
  const std::string reply = pending.reply_for("\"abcdefghijkl\"");
  EXPECT_FALSE(pending.take_piece(999, 0).has_value());
  // The first answer gets id 1 and has pieces 0 to 3, so here the id is right and the index is out
  // of range.
  EXPECT_FALSE(pending.take_piece(1, 99).has_value());
  pending.clear();
  EXPECT_FALSE(pending.take_piece(1, 0).has_value());
}

}  // namespace
}  // namespace corvana::shell
