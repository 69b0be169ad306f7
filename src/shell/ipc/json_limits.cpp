/*
 * Scans a JSON text once, byte by byte and without recursion, so its own stack use does not grow
 * with the nesting it measures.
 */
#include "shell/ipc/json_limits.h"

#include <fmt/format.h>

namespace corvana::shell {

std::expected<void, std::string> check_json_limits(std::string_view text, const JsonLimits& limits) {
  if (limits.max_bytes != 0 && text.size() > limits.max_bytes) {
    return std::unexpected(fmt::format("JSON text is larger than {} bytes", limits.max_bytes));
  }
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      // The byte after a backslash is skipped, so an escaped quote does not end the string and a
      // bracket after it is still not counted.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        // The count rises before the comparison: with max_depth 2, "[[" passes and a third "["
        // fails.
        if (++depth > limits.max_depth) {
          return std::unexpected(fmt::format("JSON text is nested deeper than {} levels", limits.max_depth));
        }
        break;
      case ']':
      case '}':
        // Unbalanced closers are the parser's to reject; they must not lower the count below zero.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return {};
}

}  // namespace corvana::shell
