#pragma once

#include <expected>
#include <utility>

// Hands a failed std::expected's error on to the caller unchanged, as SerenityOS's TRY and absl's
// ASSIGN_OR_RETURN do: the enclosing function must return a std::expected whose error type can be
// made from it. An error that gains words on the way is written out by hand instead.
//
//   CORVANA_TRY(auto file, open_regular_file(path));   // goes on with `file`, the value
//   CORVANA_RETURN_IF_ERROR(writer.complete());         // goes on only when it succeeded
//
// These are statements, not expressions: a statement expression is a GNU extension that the
// pedantic build refuses. CORVANA_TRY declares a hidden local named after its line, so one a line.
#define CORVANA_TRY(declaration, expression) \
  CORVANA_TRY_INTO_(CORVANA_TRY_JOIN_(corvana_try_, __LINE__), declaration, expression)

#define CORVANA_RETURN_IF_ERROR(expression)                                  \
  do {                                                                       \
    if (auto corvana_result_ = (expression); !corvana_result_.has_value()) { \
      return std::unexpected(std::move(corvana_result_).error());            \
    }                                                                        \
  } while (false)

#define CORVANA_TRY_INTO_(result, declaration, expression)                    \
  auto result = (expression);                                                 \
  if (!result.has_value()) return std::unexpected(std::move(result).error()); \
  declaration = *std::move(result)

#define CORVANA_TRY_JOIN_(a, b) CORVANA_TRY_JOIN_TWICE_(a, b)
#define CORVANA_TRY_JOIN_TWICE_(a, b) a##b
