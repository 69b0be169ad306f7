/*
 * Decides where the page is loaded from, with the build type fixed at compile time and the address
 * taken from the variable's value.
 */
#include "app/dev_server.h"

#include <string_view>

#include "app/identity.h"
#include "log/logging.h"

namespace corvana::app {

bool development_build() {
#ifdef CORVANA_DEVELOPMENT_BUILD
  return true;
#else
  return false;
#endif
}

std::string dev_server_url(const char* value, bool development_build) {
  // Tested before the build type, so that switching the server off logs no warning.
  if (value == nullptr || *value == '\0' || std::string_view(value) == "0") return {};
  if (!development_build) {
    log::shell().warn("{} is ignored: only a debug build loads the page from a development server", kDevServerVariable);
    return {};
  }
  return std::string_view(value) == "1" ? kDevServerUrl : value;
}

}  // namespace corvana::app
