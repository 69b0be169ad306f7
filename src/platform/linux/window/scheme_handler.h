#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "shell/page/file_server.h"
#include "shell/ipc/pending_answers.h"

namespace corvana::platform {

// Where the scheme finds the pieces of the long answers the bridge keeps for the page (see
// shell::kAnswerPath).
struct AnswerSource {
  // The origin of the page that reads them, for the response's CORS header.
  std::string page_origin;
  // The piece of answer `id` at `index`, for a request from a view that shows `view_uri`, with the
  // request's Origin header, empty when it has none.
  std::function<std::expected<shell::PendingAnswers::PieceText, std::string>(
      std::uint64_t id, std::size_t index, std::string_view view_uri, std::string_view request_origin)>
      take;
};

// Serves the embedded page files, and the pieces of the bridge's long answers, under `scheme` to
// every web view of `context`. The server must outlive the context.
void register_page_scheme(WebKitWebContext* context, const char* scheme, const shell::FileServer& server,
                          AnswerSource answers);

}  // namespace corvana::platform
