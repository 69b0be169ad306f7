#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "platform/linux/window/scheme_handler.h"

namespace corvana::platform {

// Answers a request for recording `name` (percent escapes decoded) with the byte range its Range
// header asks for. The file is opened on a worker thread, as the opener may wait for the state
// lock; the answer streams from the file, so no recording is ever read whole into memory.
void answer_recording(WebKitURISchemeRequest* request, const RecordingOpener& recordings, std::string name);

}  // namespace corvana::platform
