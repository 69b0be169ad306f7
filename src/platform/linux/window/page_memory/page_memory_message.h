#pragma once

namespace corvana::platform {

// The window's message to the page's web process, and its reply once the page's garbage is gone.
inline constexpr const char* kCollectGarbageMessage = "corvana-collect-garbage";

}  // namespace corvana::platform
