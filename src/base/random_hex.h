#pragma once

#include <sys/random.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvana::base {

// `bytes` bytes from the kernel's random source, in lower-case hexadecimal: names no one can guess.
// Header-only, as the shell and its backends both need it.
inline std::string random_hex(std::size_t bytes) {
  std::vector<std::uint8_t> raw(bytes);
  std::size_t filled = 0;
  while (filled < bytes) {
    const ssize_t got = ::getrandom(raw.data() + filled, bytes - filled, 0);
    if (got > 0) filled += static_cast<std::size_t>(got);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t byte : raw) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0xF]);
  }
  return hex;
}

}  // namespace corvana::base
