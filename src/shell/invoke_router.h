#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/facilities.h"
#include "shell/json_store.h"

namespace corvana::shell {

// An answer as JSON text, or a failure text.
using InvokeReply = std::expected<std::string, std::string>;

// The program's command table: answers nothing for a name it does not know. The bridge calls it
// on a thread of its own, one call at a time, so it must not touch the window.
using CommandHandler = std::function<std::optional<InvokeReply>(std::string_view name, const nlohmann::json& args)>;

inline constexpr std::string_view kFacilityPrefix = "shell:";

struct ShellServices {
  JsonStore& store;
  CredentialStore& credentials;
  WindowControl& window;
  UrlOpener& opener;
  SessionAutostart& autostart;
  std::string gemini_base_url;
  std::string platform;  // "linux" or "macos"
};

// Names under "shell:" are the shell's own facilities and never reach the command table; every
// other name goes to it.
inline bool is_facility(std::string_view name) { return name.starts_with(kFacilityPrefix); }

// One call of the command table, with its answer for a name the table does not know.
InvokeReply call_command(const CommandHandler& commands, std::string_view name, const nlohmann::json& args);

// One call of the shell's own facilities. Their arguments keep member order, which the store needs.
InvokeReply call_facility(ShellServices& services, std::string_view name, const nlohmann::ordered_json& args);

}  // namespace corvana::shell
