#include "shell/ipc/command_table.h"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "log/logging.h"

namespace corvana::shell {

Arguments::Arguments(std::string_view command, const Json& args) : command_(command), args_(args) {}

const Json* Arguments::member(const char* key) const {
  if (!args_.is_object()) return nullptr;
  const auto found = args_.find(key);
  return found == args_.end() ? nullptr : &*found;
}

std::string Arguments::missing(const char* key) const {
  return fmt::format("command {} missing required key {}", command_, key);
}

std::string Arguments::invalid(const char* key, const char* expected) const {
  return fmt::format("invalid args `{}` for command `{}`: expected {}, found {}", key, command_, expected,
                     member(key)->type_name());
}

std::expected<std::string, std::string> Arguments::text(const char* key) const {
  const Json* value = member(key);
  if (value == nullptr) return std::unexpected(missing(key));
  if (!value->is_string()) return std::unexpected(invalid(key, "a string"));
  return value->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> Arguments::optional_text(const char* key) const {
  const Json* value = member(key);
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return std::unexpected(invalid(key, "a string or null"));
  return std::optional<std::string>(value->get<std::string>());
}

std::expected<bool, std::string> Arguments::boolean(const char* key) const {
  const Json* value = member(key);
  if (value == nullptr) return std::unexpected(missing(key));
  if (!value->is_boolean()) return std::unexpected(invalid(key, "a boolean"));
  return value->get<bool>();
}

std::expected<bool, std::string> Arguments::optional_boolean(const char* key) const {
  const Json* value = member(key);
  if (value == nullptr || value->is_null()) return false;
  if (!value->is_boolean()) return std::unexpected(invalid(key, "a boolean or null"));
  return value->get<bool>();
}

std::expected<std::uint64_t, std::string> Arguments::count(const char* key) const {
  const Json* value = member(key);
  if (value == nullptr) return std::unexpected(missing(key));
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value->get<std::int64_t>());
  // 2^53: past it a double no longer holds every whole number.
  constexpr double kLargestExact = 9007199254740992.0;
  if (value->is_number_float()) {
    const double number = value->get<double>();
    if (number >= 0 && number <= kLargestExact && number == static_cast<double>(static_cast<std::uint64_t>(number))) {
      return static_cast<std::uint64_t>(number);
    }
  }
  return std::unexpected(invalid(key, "a whole number from 0 up"));
}

std::expected<const Json*, std::string> Arguments::object(const char* key) const {
  const Json* value = member(key);
  if (value == nullptr) return std::unexpected(missing(key));
  if (!value->is_object()) return std::unexpected(invalid(key, "an object"));
  return value;
}

CommandTable::CommandTable(std::vector<Command> commands) : commands_(std::move(commands)) {
  for (auto entry = commands_.begin(); entry != commands_.end(); ++entry) {
    if (std::find_if(commands_.begin(), entry, [&](const Command& c) { return c.name == entry->name; }) != entry) {
      log::shell().error("The command {} is in the table twice; the first entry answers", entry->name);
    }
  }
}

const Command* CommandTable::find(std::string_view name) const {
  const auto found = std::ranges::find(commands_, name, &Command::name);
  return found == commands_.end() ? nullptr : &*found;
}

Reply CommandTable::call(std::string_view name, const Json& args) const {
  const Command* command = find(name);
  if (command == nullptr) return std::unexpected(fmt::format("Command {} not found", name));
  try {
    return command->run(Arguments(command->name, args));
  } catch (const std::exception& error) {
    // A body that ends abnormally has already poisoned the state lock on its way out.
    return std::unexpected(fmt::format("command {} failed: {}", name, error.what()));
  } catch (...) {
    return std::unexpected(fmt::format("command {} failed", name));
  }
}

void CommandTable::start(std::string_view name, const Json& args, Respond respond) const {
  const Command* command = find(name);
  if (command == nullptr || command->runs_on != RunsOn::MainThreadLater) return respond(call(name, args));
  try {
    command->start(Arguments(command->name, args), respond);
  } catch (const std::exception& error) {
    respond(std::unexpected(fmt::format("command {} failed: {}", name, error.what())));
  } catch (...) {
    respond(std::unexpected(fmt::format("command {} failed", name)));
  }
}

}  // namespace corvana::shell
