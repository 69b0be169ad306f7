#pragma once

#include <string>
#include <string_view>

namespace corvana::shell {

// The web view's CORS allowlist entry for an address: "scheme://host/*". WebKit's URL patterns
// cannot name a port, so an address with one allows every port of its host.
std::string cors_allowlist_pattern(std::string_view base_url);

}  // namespace corvana::shell
