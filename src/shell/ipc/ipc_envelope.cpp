/*
 * Turns the text of bridge messages and request URIs into typed values, and replies into the
 * marked text the bridge script reads. Parsing goes from the nesting check to the JSON parser,
 * then to the members both kinds share, and last to those of the one kind; the first check that
 * fails returns its text as the error. No state is kept between calls, and the URI readers compare
 * raw text, so percent escapes are not decoded.
 */
#include "shell/ipc/ipc_envelope.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fmt/format.h>

#include "base/try.h"
#include "shell/ipc/json_limits.h"

namespace corvana::shell {
namespace {

std::expected<std::string, std::string> string_member(const nlohmann::ordered_json& message, const char* key) {
  const auto member = message.find(key);
  if (member == message.end() || !member->is_string()) {
    return std::unexpected(fmt::format("Bridge message has no text `{}`", key));
  }
  return member->get<std::string>();
}

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which a
// plain char may hold for bytes above 0x7F.
std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string tagged(char tag, std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  out.push_back(tag);
  out.append(text);
  return out;
}

}  // namespace

std::expected<BridgeMessage, std::string> parse_bridge_message(std::string_view text) {
  // The parser recurses per level: a page's deep enough message would crash the process.
  if (auto bounded = check_json_limits(text, kBridgeMessageLimits); !bounded) {
    return std::unexpected("Bridge message refused: " + bounded.error());
  }
  // The last argument turns exceptions off: malformed text gives a discarded value, which the next
  // line tells apart from valid JSON that is no object.
  const auto message = nlohmann::ordered_json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return std::unexpected("Bridge message is not a JSON object");
  CORVANA_TRY(auto kind, string_member(message, "kind"));
  CORVANA_TRY(auto origin, string_member(message, "origin"));
  // Unlike the origin, a missing or non-text key is no parse error. It becomes empty and is left
  // for the router to judge.
  const auto key_member = message.find("key");
  std::string key =
      key_member != message.end() && key_member->is_string() ? key_member->get<std::string>() : std::string();

  if (kind == "call") {
    CORVANA_TRY(auto name, string_member(message, "name"));
    const auto args = message.find("args");
    if (args != message.end() && !args->is_object() && !args->is_null()) {
      return std::unexpected(fmt::format("Arguments of `{}` are not a JSON object", name));
    }
    // Missing and null arguments both become an empty object, so a command is always handed an
    // object.
    return CallMessage{std::move(origin), std::move(name),
                       args == message.end() || args->is_null() ? nlohmann::ordered_json::object() : *args,
                       std::move(key)};
  }
  if (kind == "piece") {
    const auto id = message.find("id");
    const auto index = message.find("index");
    // Only non-negative whole numbers that fit 64 bits pass: the parser stores -1 as signed and
    // 2.0 as floating point, and both are refused here before get could convert them.
    if (id == message.end() || !id->is_number_unsigned() || index == message.end() || !index->is_number_unsigned()) {
      return std::unexpected("Piece message needs a numeric `id` and `index`");
    }
    return PieceMessage{std::move(origin), id->get<std::uint64_t>(), index->get<std::size_t>(), std::move(key)};
  }
  return std::unexpected(fmt::format("Unknown bridge message kind `{}`", kind));
}

std::string answer_reply(std::string_view json) { return tagged('=', json); }

std::string failure_reply(const Failure& failure) {
  // A message that is not UTF-8 still travels, its bad bytes shown as U+FFFD.
  const nlohmann::ordered_json wire{{"code", code_name(failure.code)}, {"message", failure.message}};
  return tagged('!', wire.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

std::string pieces_reply(std::uint64_t id, std::size_t count) { return fmt::format("*{}:{}", id, count); }

// Walks the pairs between "&" and returns the first that starts with "key=". For "?v=1&key=ab" the
// pair "v=1" is skipped and "ab" returned; "?mykey=ab" gives nothing, since the whole name must
// match.
std::string answer_key_of(std::string_view uri) {
  const auto query = uri.find('?');
  if (query == std::string_view::npos) return {};
  std::string_view rest = uri.substr(query + 1);
  while (!rest.empty()) {
    const auto end = rest.find('&');
    const auto pair = rest.substr(0, end);
    if (pair.starts_with("key=")) return std::string(pair.substr(4));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return {};
}

// What follows kAnswerPath is split at its first slash: "7/2" gives id 7 and index 2. In "7/2/3"
// the index text is "2/3", where the number stops short of the end, so the path names no piece.
std::optional<AnswerPiece> answer_piece_of(std::string_view path) {
  if (!path.starts_with(kAnswerPath)) return std::nullopt;
  const auto rest = path.substr(kAnswerPath.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto number = [](std::string_view digits) -> std::optional<std::uint64_t> {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars accepts a leading number and ignores what follows, so the end must be compared
    // too. Empty digits, signs and values beyond 64 bits are also refused.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
  };
  const auto id = number(rest.substr(0, slash));
  const auto index = number(rest.substr(slash + 1));
  if (!id || !index) return std::nullopt;
  return AnswerPiece{*id, static_cast<std::size_t>(*index)};
}

std::string origin_of(std::string_view uri) {
  const auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  const auto authority_start = scheme_end + 3;
  auto authority_end = uri.find_first_of("/?#", authority_start);
  if (authority_end == std::string_view::npos) authority_end = uri.size();
  auto authority = uri.substr(authority_start, authority_end - authority_start);
  // Credentials are no part of an origin.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return {};
  return lower(uri.substr(0, scheme_end)) + "://" + lower(authority);
}

}  // namespace corvana::shell
