#pragma once

#include <array>
#include <string>
#include <string_view>

namespace corvana::shell {

// What kind of failure a call ended with, for the page to act on; the text beside it is for people
// and may be reworded at any time, so the page never reads it.
enum class FailureCode {
  UnknownCommand,
  InvalidArgs,
  AlreadyRecording,
  NotRecording,
  NoCredentialStore,
  Timeout,
  Refused,
  Io,
  Internal,
};

inline constexpr std::array kFailureCodes = {
    FailureCode::UnknownCommand,    FailureCode::InvalidArgs, FailureCode::AlreadyRecording, FailureCode::NotRecording,
    FailureCode::NoCredentialStore, FailureCode::Timeout,     FailureCode::Refused,          FailureCode::Io,
    FailureCode::Internal,
};

// The code's name on the wire.
constexpr std::string_view code_name(FailureCode code) {
  switch (code) {
    case FailureCode::UnknownCommand:
      return "unknown_command";
    case FailureCode::InvalidArgs:
      return "invalid_args";
    case FailureCode::AlreadyRecording:
      return "already_recording";
    case FailureCode::NotRecording:
      return "not_recording";
    case FailureCode::NoCredentialStore:
      return "no_credential_store";
    case FailureCode::Timeout:
      return "timeout";
    case FailureCode::Refused:
      return "refused";
    case FailureCode::Io:
      return "io";
    case FailureCode::Internal:
      return "internal";
  }
  return "internal";
}

// A failed call as the page receives it: the code to match and the text to show unchanged.
struct Failure {
  FailureCode code = FailureCode::Internal;
  std::string message;

  bool operator==(const Failure&) const = default;
};

}  // namespace corvana::shell
