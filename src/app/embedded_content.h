#pragma once

#include "shell/page/embedded_files.h"

namespace corvana::shell {

// Generated at build time from the page's build output and from icons/.
EmbeddedFileSet page_files();
EmbeddedFileSet icon_files();

}  // namespace corvana::shell
