#pragma once

#include <webkit2/webkit2.h>

#include "shell/file_server.h"

namespace corvana::platform {

// Serves the embedded page files under `scheme` to every web view of `context`. The server must
// outlive the context.
void register_page_scheme(WebKitWebContext* context, const char* scheme, const shell::FileServer& server);

}  // namespace corvana::platform
