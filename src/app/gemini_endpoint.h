#pragma once

#include <string>

namespace corvana::app {

inline constexpr const char* kGeminiBaseUrlVariable = "CORVANA_GEMINI_BASE_URL";
inline constexpr const char* kGeminiBaseUrl = "https://generativelanguage.googleapis.com";

// The Gemini API's base address: the variable's value when set and not empty, else Google's; no
// trailing "/".
std::string gemini_base_url(const char* variable_value);

}  // namespace corvana::app
