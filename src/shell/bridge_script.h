#pragma once

#include <string_view>

namespace corvana::shell {

// The name of the script message handler the bridge posts to.
inline constexpr const char* kBridgeHandlerName = "corvana";

// The user script injected into the page at document start, before any page script: defines
// window.__corvana.invoke and the external-link click rules.
std::string_view bridge_script();

}  // namespace corvana::shell
