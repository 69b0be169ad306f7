#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/json_store.h"

namespace corvana::app {

// The page's settings file, where the user's own consent message is kept. The file, the member,
// the default and the limit are declared once in contract/bridge.json ("settings_file"), which the
// page's copy is held to as well.
inline constexpr std::string_view kSettingsFile = "corvana-settings.json";
inline constexpr std::string_view kConsentMessageMember = "consent_message";
// What participants are told when the user has written nothing of their own.
inline constexpr std::string_view kDefaultConsentMessage =
    "I'm recording this call to take notes; tell me if you'd rather I didn't";
// In UTF-16 code units, as the page's text field counts them: a chat message, not a document.
inline constexpr std::size_t kConsentMessageLimit = 1000;

// The settings' consent message, or the default for a missing one, another type, a text of
// nothing but white space or one over the limit: what the page would have shown for it.
std::string consent_message_from(const nlohmann::ordered_json& settings);

// The same read from the settings file, the default when it cannot be read.
std::string saved_consent_message(const shell::JsonStore& store);

}  // namespace corvana::app
