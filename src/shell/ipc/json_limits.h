#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace corvana::shell {

// Bounds a JSON text must keep before it is parsed: the parser recurses once per level of nesting,
// so a deep enough text would exhaust the stack, and a huge one the memory.
struct JsonLimits {
  std::size_t max_depth = 64;
  std::size_t max_bytes = 0;  // 0: no bound on the size
};

inline constexpr JsonLimits kBridgeMessageLimits{.max_depth = 64};
// The settings are a few short members; 16 MiB is far beyond any real file.
inline constexpr JsonLimits kStoreFileLimits{.max_depth = 64, .max_bytes = 16 << 20};

// Checks the nesting depth of arrays and objects (brackets inside strings do not count) and the
// size, without parsing. The failure says which bound the text exceeds.
std::expected<void, std::string> check_json_limits(std::string_view text, const JsonLimits& limits);

}  // namespace corvana::shell
