#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/ipc/ipc_envelope.h"
#include "shell/ipc/pending_answers.h"

namespace corvana::shell {

// Who asks for a piece under the app's scheme; each part is empty where the request has none.
struct PieceRequester {
  std::string_view view_uri;  // the address of the page the asking view shows now
  std::string_view origin;    // the request's Origin header, which a same-origin request leaves out
  std::string_view key;       // the bridge's secret from the request's query (see answer_key_of)
};

// Where a backend's scheme handler takes the pieces of the long answers the bridge keeps (see
// kAnswerPath), and all it may do with them. Main thread.
class AnswerPieces {
 public:
  virtual ~AnswerPieces() = default;
  virtual std::expected<PendingAnswers::PieceText, std::string> take(AnswerPiece wanted,
                                                                     const PieceRequester& from) = 0;
};

}  // namespace corvana::shell
