/*
 * Encodes bytes as Base64, three at a time through a table of character pairs, with a separate
 * step for the one or two bytes left over. base64_encode sizes a string and lets base64_encode_to
 * fill it.
 */
#include "base/base64.h"

#include <array>

namespace corvana::base {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Both characters for each 12-bit value: half the table look-ups of one character at a time, which
// is most of the encoder's cost on a recording of 100 MB.
constexpr auto kPairs = [] {
  // Entry v occupies positions 2v and 2v + 1, built at compile time.
  std::array<char, 2 * 4096> pairs{};
  for (unsigned value = 0; value < 4096; ++value) {
    pairs[2 * value] = kAlphabet[value >> 6];
    pairs[2 * value + 1] = kAlphabet[value & 0x3F];
  }
  return pairs;
}();

}  // namespace

char* base64_encode_to(std::span<const unsigned char> bytes, char* out) {
  const unsigned char* in = bytes.data();
  const unsigned char* const whole_end = in + bytes.size() / 3 * 3;
  for (; in != whole_end; in += 3) {
    // The bytes of "Man" form 0x4D616E; its halves 0x4D6 and 0x16E look up "TW" and "Fu".
    const unsigned triple = unsigned(in[0]) << 16 | unsigned(in[1]) << 8 | in[2];
    const char* high = &kPairs[2 * (triple >> 12)];
    const char* low = &kPairs[2 * (triple & 0xFFF)];
    out[0] = high[0];
    out[1] = high[1];
    out[2] = low[0];
    out[3] = low[1];
    out += 4;
  }
  if (const std::size_t left = bytes.size() % 3; left > 0) {
    // Missing bytes count as zero bits: a lone "M" becomes 0x4D0000 and gives "TQ==".
    const unsigned triple = unsigned(in[0]) << 16 | (left == 2 ? unsigned(in[1]) << 8 : 0u);
    out[0] = kAlphabet[triple >> 18];
    out[1] = kAlphabet[triple >> 12 & 0x3F];
    out[2] = left == 2 ? kAlphabet[triple >> 6 & 0x3F] : '=';
    out[3] = '=';
    out += 4;
  }
  return out;
}

std::string base64_encode(std::span<const unsigned char> bytes) {
  std::string out;
  // Lets the encoder write into the string's storage without filling it with zeros first.
  out.resize_and_overwrite(base64_size(bytes.size()), [&](char* buffer, std::size_t) {
    return static_cast<std::size_t>(base64_encode_to(bytes, buffer) - buffer);
  });
  return out;
}

}  // namespace corvana::base
