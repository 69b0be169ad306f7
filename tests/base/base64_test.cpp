/*
 * Checks the Base64 encoder in three ways: against fixed vectors, against the system's base64
 * tool, and against itself when the input arrives in pieces. The whole-input function returns a
 * string, while the piecewise one writes into the caller's buffer and returns where the next piece
 * goes.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace corvana::base {
namespace {

std::string encode(std::string_view text) {
  return base64_encode(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

TEST(Base64, MatchesTheRfc4648Vectors) {
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"a", "YQ=="},
      {"ab", "YWI="},
      {"abc", "YWJj"},
      {std::string_view("\xfb\xff\xbf", 3), "+/+/"},  // the two characters beyond A–Z, a–z, 0–9
  };
  for (const auto& [input, expected] : vectors) EXPECT_EQ(encode(input), expected) << "input " << input;
}

TEST(Base64, RoundTripsALargeRandomBufferThroughAReferenceDecoder) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(20251215);
  std::vector<unsigned char> bytes(3 * 1024 * 1024 + 2);  // not a multiple of three: padding at the end
  for (auto& byte : bytes) byte = static_cast<unsigned char>(random());
  const std::string text = base64_encode(bytes);
  // Each started triple takes four characters: 3145730 bytes make 1048577 triples and 4194308
  // characters.
  ASSERT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
  ASSERT_EQ(text.find('\n'), std::string::npos);

  TempDir dir;
  const auto encoded = dir.path() / "encoded.txt";
  const auto decoded = dir.path() / "decoded.bin";
  std::ofstream(encoded, std::ios::binary) << text;
  const std::string command = "base64 -d '" + encoded.string() + "' > '" + decoded.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(decoded, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<unsigned char> back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(back == bytes);
}

// Pieces of whole triples, then any remainder, encode to the text of the input as one piece.
TEST(Base64, EncodesInPiecesOfWholeTriplesAsInOnePiece) {
  const std::string_view input = "Many hands make light work.";
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  // Only multiples of three are used, because a shorter group would put padding in the middle of
  // the text.
  for (const std::size_t first : {0u, 3u, 12u, 24u}) {
    // The filler is outside the Base64 alphabet, so a position left unwritten shows up in the
    // comparison. For the 27 input bytes the buffer has 36 characters, and a first piece of 12
    // ends at 16.
    std::string text(base64_size(input.size()), '?');
    char* end = base64_encode_to(std::span(bytes, first), text.data());
    end = base64_encode_to(std::span(bytes + first, input.size() - first), end);
    EXPECT_EQ(end, text.data() + text.size()) << "first piece " << first;
    EXPECT_EQ(text, encode(input)) << "first piece " << first;
  }
}

}  // namespace
}  // namespace corvana::base
