/*
 * Checks the bounds on nesting and size that a JSON text must meet before it is parsed. Each row
 * of one table goes through check_json_limits and must pass or fail with the exact message.
 * Several rows are not valid JSON, since what counts is brackets outside strings and the number of
 * bytes.
 */
#include "shell/ipc/json_limits.h"

#include <gtest/gtest.h>

#include <string>

namespace corvana::shell {
namespace {

// nested(3) gives three opening brackets followed by three closing ones.
std::string nested(std::size_t levels, char open = '[', char close = ']') {
  return std::string(levels, open) + std::string(levels, close);
}

struct LimitCase {
  const char* name;
  std::string text;
  JsonLimits limits;
  std::string failure;  // empty: within the limits
};

TEST(JsonLimits, MeasuresNestingAndSizeWithoutParsing) {
  // An escaped quote leaves its string open, so the brackets after it do not count. Two
  // backslashes are one escaped character, so the next quote closes the string and the brackets
  // after it reach level 3. Stray closers must not push the count below zero: from -4, three
  // openers would end at -1 and seem shallow.
  const LimitCase cases[] = {
      {"flat object", R"({"a":1,"b":"x"})", {.max_depth = 1}, ""},
      {"at the depth", nested(64), {.max_depth = 64}, ""},
      {"one level past it", nested(65), {.max_depth = 64}, "JSON text is nested deeper than 64 levels"},
      {"objects count as arrays do",
       R"({"a":{"b":{"c":1}}})",
       {.max_depth = 2},
       "JSON text is nested deeper than 2 levels"},
      {"brackets inside a string", R"(["[[[[{{{{"])", {.max_depth = 1}, ""},
      {"an escaped quote keeps the string open", R"(["\"[[["])", {.max_depth = 1}, ""},
      {"an escaped backslash ends before the quote",
       R"(["\\",[[1]]])",
       {.max_depth = 2},
       "JSON text is nested deeper than 2 levels"},
      {"siblings do not add up", "[[1],[2],[3],[4]]", {.max_depth = 2}, ""},
      {"stray closers cannot hide depth",
       "]]]]" + nested(3),
       {.max_depth = 2},
       "JSON text is nested deeper than 2 levels"},
      {"a hundred thousand levels", nested(100000), kBridgeMessageLimits, "JSON text is nested deeper than 64 levels"},
      {"at the size", std::string(16, ' '), {.max_depth = 64, .max_bytes = 16}, ""},
      {"past the size", std::string(17, ' '), {.max_depth = 64, .max_bytes = 16}, "JSON text is larger than 16 bytes"},
      {"no size bound", std::string(1 << 20, ' '), {.max_depth = 64}, ""},
      {"empty", "", kStoreFileLimits, ""},
  };
  for (const auto& c : cases) {
    const auto checked = check_json_limits(c.text, c.limits);
    if (c.failure.empty()) {
      EXPECT_TRUE(checked.has_value()) << c.name << ": " << checked.error();
    } else {
      EXPECT_EQ(checked, std::unexpected(c.failure)) << c.name;
    }
  }
}

}  // namespace
}  // namespace corvana::shell
