/*
 * Works out the Gemini base address from a variable's value, and the CORS pattern that goes with
 * an address.
 */
#include "shell/gemini_endpoint.h"

#include "shell/ipc_envelope.h"

namespace corvana::shell {

std::string gemini_base_url(const char* variable_value) {
  // Null is tested first, since an empty value is recognised by reading its first character.
  std::string url = variable_value != nullptr && *variable_value != '\0' ? variable_value : kGeminiBaseUrl;
  while (url.ends_with('/')) url.pop_back();
  return url;
}

std::string cors_allowlist_pattern(std::string_view base_url) {
  std::string origin = origin_of(base_url);
  // The port search starts behind the scheme, whose own colon would match first.
  const auto host_start = origin.find("://") + 3;
  if (const auto port = origin.find(':', host_start); port != std::string::npos && origin.find(']', port) == std::string::npos) {
    origin.erase(port);
  }
  return origin + "/*";
}

}  // namespace corvana::shell
