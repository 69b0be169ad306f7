#pragma once

#include <span>
#include <string>

namespace corvana {

// Standard RFC 4648 alphabet, "=" padding, no line breaks: 4 * ceil(n / 3) characters.
std::string base64_encode(std::span<const unsigned char> bytes);

}  // namespace corvana
