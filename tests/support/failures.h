#pragma once

#include <ostream>
#include <string>

#include "shell/ipc/command_table.h"

namespace corvana::shell {

// So that a test's failed comparison shows the code and the text.
inline void PrintTo(const Failure& failure, std::ostream* out) {
  *out << code_name(failure.code) << ": " << failure.message;
}

}  // namespace corvana::shell

namespace corvana::testing {

inline shell::Reply failed(shell::FailureCode code, std::string message) {
  return std::unexpected(shell::Failure{code, std::move(message)});
}

}  // namespace corvana::testing
