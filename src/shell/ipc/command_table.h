#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/ipc/failure.h"

namespace corvana::shell {

// The one JSON kind from the page to a command and back: member order is kept, which the store
// needs and the page reads.
using Json = nlohmann::ordered_json;

// A call's answer as JSON text, or its failure: a code and the text the page shows unchanged.
using Reply = std::expected<std::string, Failure>;

// What an argument may hold, as the page <-> native contract (contract/bridge.json) names it.
enum class ArgType { Text, OptionalText, Boolean, OptionalBoolean, Count, Object, OptionalTextList };

// The contract's name of the type: "string", "string?", "boolean", "boolean?", "count", "object",
// "string[]?" ("?": may be left out or null).
std::string_view type_name(ArgType type);

struct Arg {
  std::string_view name;
  ArgType type;

  bool operator==(const Arg&) const = default;
};

// Reads the arguments of one call. A missing or mistyped member is an error value naming the key
// and the command, never an exception; the body then does not run. A call whose arguments are not
// an object is read as one without members. Given the command's declared arguments, reading one it
// did not declare, or as another type, fails the call, so a body cannot drift from its declaration.
class Arguments {
 public:
  Arguments(std::string_view command, const Json& args, const std::vector<Arg>* declared = nullptr);

  // A string member that must be there.
  std::expected<std::string, Failure> text(const char* key) const;
  // A string member that may be left out or null.
  std::expected<std::optional<std::string>, Failure> optional_text(const char* key) const;
  // A boolean member that must be there.
  std::expected<bool, Failure> boolean(const char* key) const;
  // A boolean member that may be left out or null, which reads as false.
  std::expected<bool, Failure> optional_boolean(const char* key) const;
  // A whole number from 0 up that must be there (JSON numbers from the page may be written as 8.0).
  std::expected<std::uint64_t, Failure> count(const char* key) const;
  // An object member that must be there; it lives as long as the call's arguments.
  std::expected<const Json*, Failure> object(const char* key) const;
  // A list of strings that may be left out or null, which reads as empty; `expected` says what the
  // strings are in the error for anything else.
  std::expected<std::vector<std::string>, Failure> optional_text_list(const char* key, const char* expected) const;
  // The arguments as the page sent them, for a test's own commands.
  const Json& json() const { return args_; }
  // The error for a member that is there but not what the body can use, in the texts above.
  Failure invalid(const char* key, const char* expected) const;

 private:
  const Json* member(const char* key) const;
  Failure missing(const char* key) const;
  std::expected<void, Failure> check_declared(const char* key, ArgType type) const;

  std::string_view command_;
  const Json& args_;
  const std::vector<Arg>* declared_;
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
  // The arguments the body reads, as the contract declares them; the page's commands always say,
  // a test's own entries may leave them unchecked.
  std::optional<std::vector<Arg>> args = std::nullopt;
};

// An entry of the page's table, its arguments declared.
Command declared(std::string name, RunsOn runs_on, std::vector<Arg> args, std::function<Reply(const Arguments&)> run);
Command declared_later(std::string name, std::vector<Arg> args, std::function<void(const Arguments&, Respond)> start);

// Failure values of the codes most bodies end with.
Failure io_failure(std::string message);
Failure internal_failure(std::string message);

// The reading of the contract's lane names: "recording", "worker", "main", "main_later".
std::string_view lane_name(RunsOn runs_on);

// Everything the page can call. Fixed once built, so the worker and the main thread read it at once.
class CommandTable {
 public:
  explicit CommandTable(std::vector<Command> commands);

  const std::vector<Command>& commands() const { return commands_; }

  // The entry of that exact name, or null.
  const Command* find(std::string_view name) const;

  // Runs the command `name` on this thread. A name not in the table answers "Command <name> not
  // found" (unknown_command); a body that ends by an exception answers "command <name> failed:
  // <what>" (internal).
  Reply call(std::string_view name, const Json& args) const;

  // Runs the command `name` on this thread as its entry says: a RunsOn::MainThreadLater entry is
  // started and answers through `respond` later; any other answers through it at once, as `call`.
  void start(std::string_view name, const Json& args, Respond respond) const;

 private:
  std::vector<Command> commands_;
};

}  // namespace corvana::shell
