#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "shell/ipc/answer_pieces.h"
#include "shell/page/file_server.h"

namespace corvana::platform {

// Where the scheme finds the pieces of the long answers the bridge keeps for the page (see
// shell::kAnswerPath).
struct AnswerSource {
  // The origin of the page that reads them, for the response's CORS header.
  std::string page_origin;
  shell::AnswerPieces& pieces;
};

// Serves the embedded page files, and the pieces of the bridge's long answers, under `scheme` to
// every web view of `context`; each page file carries `content_policy` as its
// Content-Security-Policy. The server and the pieces must outlive the context.
void register_page_scheme(WebKitWebContext* context, const char* scheme, const shell::FileServer& server,
                          AnswerSource answers, std::string content_policy);

}  // namespace corvana::platform
