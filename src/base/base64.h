#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace corvana::base {

// Standard RFC 4648 alphabet, "=" padding, no line breaks: 4 * ceil(n / 3) characters.
std::string base64_encode(std::span<const unsigned char> bytes);

constexpr std::size_t base64_size(std::size_t byte_count) { return (byte_count + 2) / 3 * 4; }

// Writes the Base64 text of `bytes` at `out`, which has room for base64_size(bytes.size())
// characters, and answers the end of what it wrote. Encoding a long input in pieces gives the
// same text as encoding it whole when every piece but the last holds a multiple of 3 bytes.
char* base64_encode_to(std::span<const unsigned char> bytes, char* out);

}  // namespace corvana::base
