/*
 * Builds a URL pattern from an address's origin, dropping a port that follows a plain host name.
 */
#include "shell/cors_pattern.h"

#include "shell/ipc/ipc_envelope.h"

namespace corvana::shell {

std::string cors_allowlist_pattern(std::string_view base_url) {
  std::string origin = origin_of(base_url);
  // Skips the scheme's own colon, which the search for a port would otherwise find first.
  const auto host_start = origin.find("://") + 3;
  if (const auto port = origin.find(':', host_start);
      port != std::string::npos && origin.find(']', port) == std::string::npos) {
    origin.erase(port);
  }
  return origin + "/*";
}

}  // namespace corvana::shell
