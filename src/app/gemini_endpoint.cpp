/*
 * Picks the Gemini base address and strips all trailing slashes, so paths can be appended
 * uniformly.
 */
#include "app/gemini_endpoint.h"

namespace corvana::app {

std::string gemini_base_url(const char* variable_value) {
  std::string url = variable_value != nullptr && *variable_value != '\0' ? variable_value : kGeminiBaseUrl;
  while (url.ends_with('/')) url.pop_back();
  return url;
}

}  // namespace corvana::app
