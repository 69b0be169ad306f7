#pragma once

#include <string>
#include <string_view>

namespace corvana::shell {

// The name of the script message handler the bridge posts to.
inline constexpr const char* kBridgeHandlerName = "corvana";

// The user script injected into the page at document start, before any page script: defines
// window.__corvana.invoke, invokeBlob and listen, and the external-link click rules. invokeBlob
// reads a long answer's pieces from `answers_url` followed by its id, "/" and the piece's index
// (see kAnswerPath). Every message and piece request carries `key`, the router's secret, which
// the script keeps where no page script reaches it.
std::string bridge_script(std::string_view answers_url, std::string_view key = {});

// The body of the function the backend runs in the top frame to hand the page a batch of events
// (see EventChannel), given the arguments `origin` (the app's own) and `batch` (the JSON text).
std::string_view deliver_events_body();

}  // namespace corvana::shell
