#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "shell/ipc/failure.h"

namespace corvana::shell {

// The messages the injected bridge script posts, as JSON text:
//   {"kind":"call","origin":…,"key":…,"name":…,"args":{…}}    run a command or facility
//   {"kind":"piece","origin":…,"key":…,"id":7,"index":2}      fetch one piece of a long answer
// `key` is the bridge's secret (see Router), empty when the message has none.
struct CallMessage {
  std::string origin;
  std::string name;
  nlohmann::ordered_json args;
  std::string key;
};
struct PieceMessage {
  std::string origin;
  std::uint64_t id;
  std::size_t index;
  std::string key;
};
using BridgeMessage = std::variant<CallMessage, PieceMessage>;

std::expected<BridgeMessage, std::string> parse_bridge_message(std::string_view text);

// The text each reply carries back to the bridge script. A one-character mark says what follows:
//   "=" and the JSON answer, "!" and the failure as {"code", "message"}, "*" id ":" count for an
//   answer that waits in `count` pieces, fetched one by one with piece messages; a piece itself is
//   sent bare.
std::string answer_reply(std::string_view json);
std::string failure_reply(const Failure& failure);
std::string pieces_reply(std::uint64_t id, std::size_t count);

// Where the page's scheme serves the pieces of a long answer, each as one response: under this
// path, the id of its pieces reply, "/" and the piece's index. Page files never live under it.
inline constexpr std::string_view kAnswerPath = "/.bridge/answers/";

struct AnswerPiece {
  std::uint64_t id;
  std::size_t index;
};
// The piece a request path under kAnswerPath names; none for any other path.
std::optional<AnswerPiece> answer_piece_of(std::string_view path);

// The bridge's secret a piece request carries in its query ("key=…"); empty when it has none.
std::string answer_key_of(std::string_view uri);

// "scheme://host[:port]" of an absolute URI, lower-cased scheme and host; empty when the URI has
// no authority.
std::string origin_of(std::string_view uri);

}  // namespace corvana::shell
