/*
 * Pins down the texts exchanged between the page and the shell: incoming call and piece messages,
 * the replies to them, the paths and queries that name an answer piece, and the origin of a URI.
 * Each test passes a text in and compares the result, with nothing carried over between tests. A
 * reply opens with a mark for the page: = before an answer, ! before a failure, * before the id
 * and count of pieces to fetch. The tables give as much room to what must be refused as to what
 * must be read.
 */
#include "shell/ipc/ipc_envelope.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/case_names.h"

namespace corvana::shell {
namespace {

TEST(BridgeMessage, ParsesACallKeepingArgumentOrder) {
  auto message = parse_bridge_message(
      R"({"kind":"call","origin":"corvana://localhost","name":"shell:store_save","args":{"z":1,"a":2}})");
  // The error is read only when the assertion fails; calling error() on a result that holds a
  // value would be undefined.
  ASSERT_TRUE(message.has_value()) << message.error();
  const auto& call = std::get<CallMessage>(*message);
  EXPECT_EQ(call.origin, "corvana://localhost");
  EXPECT_EQ(call.name, "shell:store_save");
  // Keys come out as sent, z before a. A JSON type that sorts its keys would give a first.
  EXPECT_EQ(call.args.dump(), R"({"z":1,"a":2})");
}

TEST(BridgeMessage, MissingOrNullArgumentsAreAnEmptyObject) {
  // Both spellings give the same empty object, so a command handler does not have to tell a
  // missing argument list from a null one.
  for (const char* text :
       {R"({"kind":"call","origin":"o","name":"n"})", R"({"kind":"call","origin":"o","name":"n","args":null})"}) {
    auto message = parse_bridge_message(text);
    ASSERT_TRUE(message.has_value()) << message.error();
    EXPECT_EQ(std::get<CallMessage>(*message).args, nlohmann::ordered_json::object());
  }
}

TEST(BridgeMessage, ParsesAPieceRequest) {
  // A piece request needs no name: the id says which answer, and the index, counted from 0, which
  // part of it.
  auto message = parse_bridge_message(R"({"kind":"piece","origin":"o","id":7,"index":2})");
  ASSERT_TRUE(message.has_value()) << message.error();
  const auto& piece = std::get<PieceMessage>(*message);
  EXPECT_EQ(piece.id, 7u);
  EXPECT_EQ(piece.index, 2u);
}

// A hundred thousand levels crashed the process in the parser; the message is refused unparsed.
TEST(BridgeMessage, RefusesAMessageNestedTooDeep) {
  // The brackets are balanced, so depth is the sole reason to refuse this text.
  const std::string deep = R"({"kind":"call","origin":"o","name":"n","args":{"a":)" + std::string(100000, '[') +
                           std::string(100000, ']') + "}}";
  EXPECT_EQ(parse_bridge_message(deep).error(), "Bridge message refused: JSON text is nested deeper than 64 levels");
  // The message object and its args add two levels to the 60 arrays, which makes 62 and stays
  // within the limit of 64.
  const std::string shallow =
      R"({"kind":"call","origin":"o","name":"n","args":{"a":)" + std::string(60, '[') + std::string(60, ']') + "}}";
  EXPECT_TRUE(parse_bridge_message(shallow).has_value());
}

struct BadMessageCase {
  const char* description;
  const char* text;
};
class BridgeMessageRejects : public testing::TestWithParam<BadMessageCase> {};

TEST_P(BridgeMessageRejects, Malformed) { EXPECT_FALSE(parse_bridge_message(GetParam().text).has_value()); }

// Apart from the first two, each text is a JSON object with one thing wrong. The negative id must
// be refused and not converted: as an unsigned 64-bit number -1 would be 18446744073709551615,
// which is a valid id.
INSTANTIATE_TEST_SUITE_P(
    Cases, BridgeMessageRejects,
    testing::Values(BadMessageCase{"not json", "call list"}, BadMessageCase{"array", "[]"},
                    BadMessageCase{"no kind", R"({"origin":"o","name":"n"})"},
                    BadMessageCase{"no origin", R"({"kind":"call","name":"n"})"},
                    BadMessageCase{"no name", R"({"kind":"call","origin":"o"})"},
                    BadMessageCase{"name not text", R"({"kind":"call","origin":"o","name":5})"},
                    BadMessageCase{"args not object", R"({"kind":"call","origin":"o","name":"n","args":[1]})"},
                    BadMessageCase{"negative piece", R"({"kind":"piece","origin":"o","id":-1,"index":0})"},
                    BadMessageCase{"unknown kind", R"({"kind":"event","origin":"o"})"}),
    DescriptionName());

TEST(Replies, CarryTheirMark) {
  EXPECT_EQ(answer_reply(R"(["a"])"), R"(=["a"])");
  // The code travels as a word and not as the enumerator's number, so failures can be told apart
  // without reading the message.
  EXPECT_EQ(failure_reply({FailureCode::NotRecording, "Not currently recording"}),
            R"(!{"code":"not_recording","message":"Not currently recording"})");
  // A text that is not UTF-8 (a path's bytes) still travels as JSON.
  EXPECT_EQ(failure_reply({FailureCode::Io, "Failed to open file /a\xff: \"gone\""}),
            "!{\"code\":\"io\",\"message\":\"Failed to open file /a\xEF\xBF\xBD: \\\"gone\\\"\"}");
  // The id comes first and the count second: answer 3 waits in 19 pieces.
  EXPECT_EQ(pieces_reply(3, 19), "*3:19");
}

struct AnswerPathCase {
  const char* description;
  const char* path;
  // Holds nullopt where the path must not be read as a piece at all.
  std::optional<AnswerPiece> piece;
};
class AnswerPaths : public testing::TestWithParam<AnswerPathCase> {};

TEST_P(AnswerPaths, NameAPieceOnlyUnderTheAnswersPath) {
  const auto piece = answer_piece_of(GetParam().path);
  // Comparing presence first, and stopping on a mismatch, is what makes both dereferences below
  // valid.
  ASSERT_EQ(piece.has_value(), GetParam().piece.has_value());
  if (piece) {
    EXPECT_EQ(piece->id, GetParam().piece->id);
    EXPECT_EQ(piece->index, GetParam().piece->index);
  }
}

// 18446744073709551615 is 2^64 - 1, the largest id. One more must be refused, as wrapping round
// would turn it into answer 0. Digits must fill a whole segment, so 2x is not read as 2, and the
// prefix must stand at the very start of the path.
INSTANTIATE_TEST_SUITE_P(Cases, AnswerPaths,
                         testing::Values(AnswerPathCase{"piece", "/.bridge/answers/7/2", AnswerPiece{7, 2}},
                                         AnswerPathCase{"largest id", "/.bridge/answers/18446744073709551615/0",
                                                        AnswerPiece{18446744073709551615u, 0}},
                                         AnswerPathCase{"page file", "/index.html", std::nullopt},
                                         AnswerPathCase{"no index", "/.bridge/answers/7", std::nullopt},
                                         AnswerPathCase{"empty index", "/.bridge/answers/7/", std::nullopt},
                                         AnswerPathCase{"empty id", "/.bridge/answers//2", std::nullopt},
                                         AnswerPathCase{"sign", "/.bridge/answers/-7/2", std::nullopt},
                                         AnswerPathCase{"more after the index", "/.bridge/answers/7/2/3", std::nullopt},
                                         AnswerPathCase{"letters", "/.bridge/answers/7/2x", std::nullopt},
                                         AnswerPathCase{"id past 64 bits", "/.bridge/answers/18446744073709551616/0",
                                                        std::nullopt},
                                         AnswerPathCase{"elsewhere", "/x/.bridge/answers/7/2", std::nullopt}),
                         DescriptionName());

struct OriginCase {
  const char* description;
  const char* uri;
  // Empty where the URI has no host to form an origin from.
  const char* origin;
};
class Origins : public testing::TestWithParam<OriginCase> {};

TEST_P(Origins, OfUri) { EXPECT_EQ(origin_of(GetParam().uri), GetParam().origin); }

// Scheme, host and port stay; path, query, fragment and credentials go. Scheme and host are
// lowercased so that origins can be compared as plain text. The lookalike host is kept whole:
// localhost.evil.com begins like localhost but gives a different origin.
INSTANTIATE_TEST_SUITE_P(
    Cases, Origins,
    testing::Values(OriginCase{"app page", "corvana://localhost/index.html", "corvana://localhost"},
                    OriginCase{"app root", "corvana://localhost", "corvana://localhost"},
                    OriginCase{"other host of the scheme", "corvana://evil/index.html", "corvana://evil"},
                    OriginCase{"dev server with port", "http://localhost:1420/?q#x", "http://localhost:1420"},
                    OriginCase{"letter case folded", "HTTP://LocalHost:1420/", "http://localhost:1420"},
                    OriginCase{"credentials dropped", "https://user:pw@example.com/a", "https://example.com"},
                    OriginCase{"lookalike host", "corvana://localhost.evil.com/", "corvana://localhost.evil.com"},
                    OriginCase{"about blank", "about:blank", ""}, OriginCase{"data", "data:text/html,x", ""},
                    OriginCase{"no host", "file:///etc/passwd", ""}),
    DescriptionName());

TEST(AnswerKeyOf, ReadsTheKeyOfTheQuery) {
  EXPECT_EQ(answer_key_of("corvana://localhost/.bridge/answers/7/2?key=ab12"), "ab12");
  // The key is found between other parameters, and its value ends at the next ampersand.
  EXPECT_EQ(answer_key_of("corvana://localhost/.bridge/answers/7/2?x=1&key=ab12&y=2"), "ab12");
  EXPECT_EQ(answer_key_of("corvana://localhost/.bridge/answers/7/2"), "");
  // `keys` merely begins with the wanted name, so it is another parameter and reads as no key,
  // just as a missing query does.
  EXPECT_EQ(answer_key_of("corvana://localhost/.bridge/answers/7/2?keys=ab12"), "");
}

}  // namespace
}  // namespace corvana::shell
