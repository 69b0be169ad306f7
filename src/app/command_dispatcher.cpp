/*
 * Runs a named command with JSON arguments and answers with JSON text. dispatch_command finds the
 * name in a constant table and hands the entry's body a Call, through which the body reads its
 * arguments before it calls the backend function. The result goes through reply, which picks the
 * JSON form with the encode overloads. An unknown name gives nullopt, while bad arguments, backend
 * errors and exceptions come back as the error side of CommandReply.
 */
#include "app/command_dispatcher.h"

#include <array>
#include <exception>
#include <fmt/format.h>
#include <functional>

#include "audio/input_devices.h"
#include "audio/library_commands.h"
#include "audio/recording_commands.h"

namespace corvana {
namespace {

using Json = nlohmann::ordered_json;

// Raised inside argument extraction only; turned into the call's rejection before any body runs.
struct ArgumentError {
  std::string message;
};

// Holds only a view and references, so it is valid no longer than the dispatch_command call that
// builds it.
struct Call {
  std::string_view command;
  const nlohmann::json& args;
  CommandServices& services;

  // A missing key and an explicit null both give nullopt, but an empty string is passed on as a
  // value.
  std::optional<std::string> optional_string(const char* key) const {
    const auto member = args.find(key);
    if (member == args.end() || member->is_null()) return std::nullopt;
    if (!member->is_string()) throw ArgumentError{invalid(key, "a string or null")};
    return member->get<std::string>();
  }

  // Nothing is coerced: 0 or "true" is rejected, and only a missing key or null counts as false.
  bool optional_bool(const char* key) const {
    const auto member = args.find(key);
    if (member == args.end() || member->is_null()) return false;
    if (!member->is_boolean()) throw ArgumentError{invalid(key, "a boolean or null")};
    return member->get<bool>();
  }

  // Unlike in the optional readers, null is an error here, reported as a wrong type and not as a
  // missing key.
  std::string required_string(const char* key) const {
    const auto member = args.find(key);
    if (member == args.end()) throw ArgumentError{fmt::format("command {} missing required key {}", command, key)};
    if (!member->is_string()) throw ArgumentError{invalid(key, "a string")};
    return member->get<std::string>();
  }

  // The key must be present, since args.at throws otherwise; callers check that first.
  std::string invalid(const char* key, const char* expected) const {
    return fmt::format("invalid args `{}` for command `{}`: expected {}, found {}", key, command, expected,
                       args.at(key).type_name());
  }
};

Json encode(const std::string& text) { return text; }
Json encode(bool value) { return value; }
Json encode(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }
Json encode(const RecordingInfo& info) {
  return Json{{"name", info.name}, {"path", info.path}, {"size_bytes", info.size_bytes}, {"modified", info.modified}};
}
// The element overloads have to stand above this template, because argument-dependent lookup would
// not find them here for std::string. An empty list gives [] and not null.
template <typename T>
Json encode(const std::vector<T>& list) {
  Json array = Json::array();
  for (const auto& element : list) array.push_back(encode(element));
  return array;
}

template <typename T>
CommandReply reply(std::expected<T, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return encode(*result).dump();
}
template <typename T>
CommandReply reply(T result) {
  return encode(result).dump();
}

// Chosen over the templates as the exact non-template match. The text goes out as it is; encoding
// it would quote it a second time.
CommandReply reply(std::expected<JsonText, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return std::move(result->text);
}

using Body = CommandReply (*)(const Call&);

struct Command {
  std::string_view name;
  Body body;
};

constexpr std::array kCommands{
    Command{"start_recording",
            [](const Call& c) {
              auto device_name = c.optional_string("deviceName");
              const bool include_system_audio = c.optional_bool("include_system_audio");
              return reply(
                  start_recording(c.services.state, c.services.audio, std::move(device_name), include_system_audio));
            }},
    Command{"stop_recording", [](const Call& c) { return reply(stop_recording(c.services.state)); }},
    Command{"is_recording", [](const Call& c) { return reply(is_recording(c.services.state)); }},
    Command{"get_recording_path", [](const Call& c) { return reply(get_recording_path(c.services.state)); }},
    Command{"list_recordings", [](const Call& c) { return reply(list_recordings(c.services.state)); }},
    Command{"read_audio_file",
            [](const Call& c) {
              auto path = c.required_string("path");
              return reply(read_audio_file(path));
            }},
    Command{"get_input_devices", [](const Call& c) { return reply(get_input_devices(*c.services.audio)); }},
};

}  // namespace

std::optional<CommandReply> dispatch_command(CommandServices& services, std::string_view name,
                                             const nlohmann::json& args) {
  const auto command = std::ranges::find(kCommands, name, &Command::name);
  if (command == kCommands.end()) return std::nullopt;

  // Static because Call keeps a reference to it. With null or an array as args, read_audio_file
  // thus reports its path key as missing.
  static const nlohmann::json kNoArguments = nlohmann::json::object();
  const Call call{command->name, args.is_object() ? args : kNoArguments, services};
  try {
    return command->body(call);
  } catch (const ArgumentError& error) {
    return std::unexpected(error.message);
  } catch (const std::exception& error) {
    // A body that ends abnormally has already poisoned the state lock on its way out.
    return std::unexpected(fmt::format("command {} failed: {}", name, error.what()));
  } catch (...) {
    return std::unexpected(fmt::format("command {} failed", name));
  }
}

}  // namespace corvana
