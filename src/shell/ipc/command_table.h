#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvana::shell {

// The one JSON kind from the page to a command and back: member order is kept, which the store
// needs and the page reads.
using Json = nlohmann::ordered_json;

// A call's answer as JSON text, or its failure text, which the page shows unchanged.
using Reply = std::expected<std::string, std::string>;

// Reads the arguments of one call. A missing or mistyped member is an error value naming the key
// and the command, never an exception; the body then does not run. A call whose arguments are not
// an object is read as one without members.
class Arguments {
 public:
  Arguments(std::string_view command, const Json& args);

  // A string member that must be there.
  std::expected<std::string, std::string> text(const char* key) const;
  // A string member that may be left out or null.
  std::expected<std::optional<std::string>, std::string> optional_text(const char* key) const;
  // A boolean member that must be there.
  std::expected<bool, std::string> boolean(const char* key) const;
  // A boolean member that may be left out or null, which reads as false.
  std::expected<bool, std::string> optional_boolean(const char* key) const;
  // A whole number from 0 up that must be there (JSON numbers from the page may be written as 8.0).
  std::expected<std::uint64_t, std::string> count(const char* key) const;
  // An object member that must be there; it lives as long as the call's arguments.
  std::expected<const Json*, std::string> object(const char* key) const;
  // The arguments as the page sent them, for a test's own commands.
  const Json& json() const { return args_; }
  // The error for a member that is there but not what the body can use, in the texts above.
  std::string invalid(const char* key, const char* expected) const;

 private:
  const Json* member(const char* key) const;
  std::string missing(const char* key) const;

  std::string_view command_;
  const Json& args_;
};

// Where a command runs. Anything that may wait (a stop waits for its file, a read encodes a hundred
// megabytes) runs on the command worker, one call at a time and in order; the recording commands
// take a lane of their own there, so that no library read can hold them up. The window's own quick
// facilities answer on the main thread. A call that waits on another process which may take its
// time (the keyring, which can ask the user first) starts on the main thread and answers later from
// the main loop, so it holds neither the window nor the worker's lanes.
enum class RunsOn { Worker, RecordingLane, MainThread, MainThreadLater };

// Receives one call's answer.
using Respond = std::function<void(Reply)>;

// One entry of the table: the name the page calls, where it runs, and the function that reads its
// arguments and runs its body.
struct Command {
  std::string name;
  RunsOn runs_on = RunsOn::Worker;
  std::function<Reply(const Arguments& args)> run;
  // The body of a RunsOn::MainThreadLater entry, instead of `run`: it reads its arguments before
  // it returns and calls `respond` exactly once, later, on the main thread.
  std::function<void(const Arguments& args, Respond respond)> start = {};
};

// Everything the page can call. Fixed once built, so the worker and the main thread read it at once.
class CommandTable {
 public:
  explicit CommandTable(std::vector<Command> commands);

  // The entry of that exact name, or null.
  const Command* find(std::string_view name) const;

  // Runs the command `name` on this thread. A name not in the table answers "Command <name> not
  // found"; a body that ends by an exception answers "command <name> failed: <what>".
  Reply call(std::string_view name, const Json& args) const;

  // Runs the command `name` on this thread as its entry says: a RunsOn::MainThreadLater entry is
  // started and answers through `respond` later; any other answers through it at once, as `call`.
  void start(std::string_view name, const Json& args, Respond respond) const;

 private:
  std::vector<Command> commands_;
};

}  // namespace corvana::shell
