#pragma once

#include <string>

namespace corvana::base {

// An answer already written as JSON text, handed on as it is: a long one is not worth parsing or
// copying again.
struct JsonText {
  std::string text;

  bool operator==(const JsonText&) const = default;
};

}  // namespace corvana::base
