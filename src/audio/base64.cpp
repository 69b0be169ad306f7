/*
 * Encodes bytes as Base64 into a string sized in advance and filled with "=", so the padding is
 * whatever the encoding leaves unwritten.
 */
#include "audio/base64.h"

namespace corvana {

std::string base64_encode(std::span<const unsigned char> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  char* cursor = out.data();
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes become four 6-bit indexes: "Man" gives "TWFu".
    const unsigned triple = unsigned(bytes[i]) << 16 | unsigned(bytes[i + 1]) << 8 | bytes[i + 2];
    *cursor++ = kAlphabet[triple >> 18];
    *cursor++ = kAlphabet[triple >> 12 & 0x3F];
    *cursor++ = kAlphabet[triple >> 6 & 0x3F];
    *cursor++ = kAlphabet[triple & 0x3F];
  }
  // The missing bytes count as zero bits: "M" gives "TQ==", "Ma" gives "TWE=".
  if (const std::size_t left = bytes.size() - i; left > 0) {
    const unsigned triple = unsigned(bytes[i]) << 16 | (left == 2 ? unsigned(bytes[i + 1]) << 8 : 0u);
    *cursor++ = kAlphabet[triple >> 18];
    *cursor++ = kAlphabet[triple >> 12 & 0x3F];
    if (left == 2) *cursor = kAlphabet[triple >> 6 & 0x3F];
  }
  return out;
}

}  // namespace corvana
