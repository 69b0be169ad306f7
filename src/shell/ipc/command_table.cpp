/*
 * Looks up commands by name, runs their bodies and turns what goes wrong into Failure values. A
 * call finds its entry, wraps the JSON in an Arguments object together with the entry's declared
 * arguments, and runs the body, which reads each member through a typed reader. A reader first
 * checks the declaration, then whether the member is there, then its type, and the first check
 * that fails gives the error. Exceptions from a body are caught here, so callers get a Reply in
 * those cases too.
 */
#include "shell/ipc/command_table.h"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "base/try.h"
#include "log/logging.h"

namespace corvana::shell {

// The switch has no default, so a compiler that warns about unhandled enumerators points out a new
// ArgType without a name here.
std::string_view type_name(ArgType type) {
  switch (type) {
    case ArgType::Text:
      return "string";
    case ArgType::OptionalText:
      return "string?";
    case ArgType::Boolean:
      return "boolean";
    case ArgType::OptionalBoolean:
      return "boolean?";
    case ArgType::Count:
      return "count";
    case ArgType::Object:
      return "object";
    case ArgType::OptionalTextList:
      return "string[]?";
  }
  return "?";
}

std::string_view lane_name(RunsOn runs_on) {
  switch (runs_on) {
    case RunsOn::Worker:
      return "worker";
    case RunsOn::RecordingLane:
      return "recording";
    case RunsOn::MainThread:
      return "main";
    case RunsOn::MainThreadLater:
      return "main_later";
  }
  return "?";
}

// Fills Command in member order and leaves `start` empty. An entry for RunsOn::MainThreadLater
// needs declared_later instead, since CommandTable::start would call that empty function and
// answer with an internal failure.
Command declared(std::string name, RunsOn runs_on, std::vector<Arg> args, std::function<Reply(const Arguments&)> run) {
  return Command{std::move(name), runs_on, std::move(run), {}, std::move(args)};
}

// Leaves `run` empty, so such an entry has to go through CommandTable::start; CommandTable::call
// on it answers with an internal failure.
Command declared_later(std::string name, std::vector<Arg> args, std::function<void(const Arguments&, Respond)> start) {
  return Command{std::move(name), RunsOn::MainThreadLater, {}, std::move(start), std::move(args)};
}

Failure io_failure(std::string message) { return Failure{FailureCode::Io, std::move(message)}; }

Failure internal_failure(std::string message) { return Failure{FailureCode::Internal, std::move(message)}; }

// Keeps a view, a reference and a pointer, so the command name, the JSON and the declaration must
// all outlive this object.
Arguments::Arguments(std::string_view command, const Json& args, const std::vector<Arg>* declared)
    : command_(command), args_(args), declared_(declared) {}

namespace {

// A body may need a member the page may leave out at other times (a path where no id is given).
bool reads_as(ArgType declared, ArgType read) {
  // Works one way only: a member declared OptionalText may be read with text(), but one declared
  // Text may not be read with optional_text().
  return declared == read || (declared == ArgType::OptionalText && read == ArgType::Text) ||
         (declared == ArgType::OptionalBoolean && read == ArgType::Boolean);
}

}  // namespace

// Runs before the member is looked up, so a body that departs from its declaration fails whether
// or not the page sent the member. The failure is internal rather than InvalidArgs because the
// page's arguments are not the cause.
std::expected<void, Failure> Arguments::check_declared(const char* key, ArgType type) const {
  if (declared_ == nullptr) return {};
  const auto found = std::ranges::find(*declared_, std::string_view(key), &Arg::name);
  if (found != declared_->end() && reads_as(found->type, type)) return {};
  log::shell().error("The command {} reads the argument {} as {}, which it does not declare", command_, key,
                     type_name(type));
  return std::unexpected(internal_failure(fmt::format("command {} reads the undeclared argument {}", command_, key)));
}

// The pointer leads into the call's own JSON. A member that is present but null gives a pointer to
// a null value, not a null pointer, which is why the optional readers test for both.
const Json* Arguments::member(const char* key) const {
  if (!args_.is_object()) return nullptr;
  const auto found = args_.find(key);
  return found == args_.end() ? nullptr : &*found;
}

Failure Arguments::missing(const char* key) const {
  return Failure{FailureCode::InvalidArgs, fmt::format("command {} missing required key {}", command_, key)};
}

// The key must be present, because the member is dereferenced for its type. With 5 under `id`,
// text("id") ends in "expected a string, found number".
Failure Arguments::invalid(const char* key, const char* expected) const {
  return Failure{FailureCode::InvalidArgs, fmt::format("invalid args `{}` for command `{}`: expected {}, found {}", key,
                                                       command_, expected, member(key)->type_name())};
}

// An explicit null counts as present here, so it is reported as a wrong type and not as a missing
// key.
std::expected<std::string, Failure> Arguments::text(const char* key) const {
  CORVANA_RETURN_IF_ERROR(check_declared(key, ArgType::Text));
  const Json* value = member(key);
  if (value == nullptr) return std::unexpected(missing(key));
  if (!value->is_string()) return std::unexpected(invalid(key, "a string"));
  return value->get<std::string>();
}

std::expected<std::optional<std::string>, Failure> Arguments::optional_text(const char* key) const {
  CORVANA_RETURN_IF_ERROR(check_declared(key, ArgType::OptionalText));
  const Json* value = member(key);
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return std::unexpected(invalid(key, "a string or null"));
  return std::optional<std::string>(value->get<std::string>());
}

std::expected<bool, Failure> Arguments::boolean(const char* key) const {
  CORVANA_RETURN_IF_ERROR(check_declared(key, ArgType::Boolean));
  const Json* value = member(key);
  if (value == nullptr) return std::unexpected(missing(key));
  if (!value->is_boolean()) return std::unexpected(invalid(key, "a boolean"));
  return value->get<bool>();
}

std::expected<bool, Failure> Arguments::optional_boolean(const char* key) const {
  CORVANA_RETURN_IF_ERROR(check_declared(key, ArgType::OptionalBoolean));
  const Json* value = member(key);
  if (value == nullptr || value->is_null()) return false;
  if (!value->is_boolean()) return std::unexpected(invalid(key, "a boolean or null"));
  return value->get<bool>();
}

std::expected<std::uint64_t, Failure> Arguments::count(const char* key) const {
  CORVANA_RETURN_IF_ERROR(check_declared(key, ArgType::Count));
  const Json* value = member(key);
  if (value == nullptr) return std::unexpected(missing(key));
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  // Takes a signed value that is not negative. A value of -1 fails here, is no float either, and
  // ends in the error below.
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  // 2^53: past it a double no longer holds every whole number.
  constexpr double kLargestExact = 9007199254740992.0;
  if (value->is_number_float()) {
    const double number = value->get<double>();
    // The range is tested first because converting a double outside the target's range is
    // undefined. The round trip then refuses fractions: 8.0 becomes 8 and compares equal, while
    // 8.5 becomes 8 and does not.
    if (number >= 0 && number <= kLargestExact && number == static_cast<double>(static_cast<std::uint64_t>(number))) {
      return static_cast<std::uint64_t>(number);
    }
  }
  return std::unexpected(invalid(key, "a whole number from 0 up"));
}

std::expected<const Json*, Failure> Arguments::object(const char* key) const {
  CORVANA_RETURN_IF_ERROR(check_declared(key, ArgType::Object));
  const Json* value = member(key);
  if (value == nullptr) return std::unexpected(missing(key));
  if (!value->is_object()) return std::unexpected(invalid(key, "an object"));
  return value;
}

std::expected<std::vector<std::string>, Failure> Arguments::optional_text_list(const char* key,
                                                                               const char* expected) const {
  CORVANA_RETURN_IF_ERROR(check_declared(key, ArgType::OptionalTextList));
  const Json* value = member(key);
  if (value == nullptr || value->is_null()) return std::vector<std::string>{};
  if (!value->is_array()) return std::unexpected(invalid(key, expected));
  std::vector<std::string> texts;
  for (const auto& text : *value) {
    // One element of another type fails the whole list, so a body never sees part of it. The error
    // names the member's type, so ["a", 3] reads as "found array".
    if (!text.is_string()) return std::unexpected(invalid(key, expected));
    texts.push_back(text.get<std::string>());
  }
  return texts;
}

CommandTable::CommandTable(std::vector<Command> commands) : commands_(std::move(commands)) {
  for (auto entry = commands_.begin(); entry != commands_.end(); ++entry) {
    // Searches only the entries before this one, and a result equal to `entry` means none has its
    // name. For a, b, a the third is logged; it stays in the table, but find() stops at the first.
    if (std::find_if(commands_.begin(), entry, [&](const Command& c) { return c.name == entry->name; }) != entry) {
      log::shell().error("The command {} is in the table twice; the first entry answers", entry->name);
    }
  }
}

// The pointer leads into the table's own vector and is valid as long as the table is.
const Command* CommandTable::find(std::string_view name) const {
  const auto found = std::ranges::find(commands_, name, &Command::name);
  return found == commands_.end() ? nullptr : &*found;
}

Reply CommandTable::call(std::string_view name, const Json& args) const {
  const Command* command = find(name);
  if (command == nullptr) {
    return std::unexpected(Failure{FailureCode::UnknownCommand, fmt::format("Command {} not found", name)});
  }
  try {
    // An entry without declared arguments passes null, which turns check_declared off.
    return command->run(Arguments(command->name, args, command->args ? &*command->args : nullptr));
  } catch (const std::exception& error) {
    // A body that ends abnormally has already poisoned the state lock on its way out.
    return std::unexpected(internal_failure(fmt::format("command {} failed: {}", name, error.what())));
  } catch (...) {
    // Catches what does not derive from std::exception and so has no text to add. Let through, it
    // would end the process when the call runs on a worker lane's thread.
    return std::unexpected(internal_failure(fmt::format("command {} failed", name)));
  }
}

void CommandTable::start(std::string_view name, const Json& args, Respond respond) const {
  const Command* command = find(name);
  // Unknown names take this way too, so that call() words the error for both.
  if (command == nullptr || command->runs_on != RunsOn::MainThreadLater) return respond(call(name, args));
  try {
    // The body gets a copy of `respond`, which leaves the original usable in the handlers below if
    // the body throws before it returns.
    command->start(Arguments(command->name, args, command->args ? &*command->args : nullptr), respond);
  } catch (const std::exception& error) {
    respond(std::unexpected(internal_failure(fmt::format("command {} failed: {}", name, error.what()))));
  } catch (...) {
    respond(std::unexpected(internal_failure(fmt::format("command {} failed", name))));
  }
}

}  // namespace corvana::shell
