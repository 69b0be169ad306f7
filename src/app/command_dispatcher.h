#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "audio/app_state.h"

namespace corvana {

class AudioBackend;

// What the commands are handed: the shared state (for the commands that use it, behind its lock)
// and the audio facility.
struct CommandServices {
  SharedState& state;
  // Shared with capture threads, which may outlive the services.
  std::shared_ptr<AudioBackend> audio;
};

// A command's answer as JSON text, or its failure text.
using CommandReply = std::expected<std::string, std::string>;

// Runs the command `name` with the JSON argument object `args` to its end. Answers nothing for a
// name that is not one of the seven commands: the caller reports it as not handled.
std::optional<CommandReply> dispatch_command(CommandServices& services, std::string_view name,
                                             const nlohmann::json& args);

}  // namespace corvana
