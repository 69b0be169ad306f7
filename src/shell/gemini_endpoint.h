#pragma once

#include <string>
#include <string_view>

namespace corvana::shell {

inline constexpr const char* kGeminiBaseUrlVariable = "CORVANA_GEMINI_BASE_URL";
inline constexpr const char* kGeminiBaseUrl = "https://generativelanguage.googleapis.com";

// The Gemini API's base address: the variable's value when set and not empty, else Google's; no
// trailing "/".
std::string gemini_base_url(const char* variable_value);

// The web view's CORS allowlist entry for that address: "scheme://host/*". WebKit's URL patterns
// cannot name a port, so an address with one allows every port of its host.
std::string cors_allowlist_pattern(std::string_view base_url);

}  // namespace corvana::shell
