/*
 * Checks the conversion of arbitrary bytes to valid UTF-8, which paths need because a POSIX file
 * name may hold bytes in no particular encoding. Valid text passes unchanged and invalid parts
 * become replacement characters. A table drives the byte sequences, and one further test goes
 * through a filesystem path.
 */
#include "base/path_text.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/case_names.h"

namespace corvana::base {
namespace {

struct Utf8Case {
  const char* description;
  std::string input;
  std::string expected;
};

class LossyUtf8 : public testing::TestWithParam<Utf8Case> {};

TEST_P(LossyUtf8, ReplacesEachMaximalInvalidSubpart) {
  EXPECT_EQ(lossy_utf8(GetParam().input), GetParam().expected) << GetParam().description;
}

// U+FFFD, the replacement character, in UTF-8.
const std::string kR = "\xEF\xBF\xBD";

// A truncated sequence counts as one invalid part as long as its bytes could begin a valid
// character, so E2 82 gives one mark. C0 can begin none, ED must not be followed by A0, nor F4 by
// 90, so there each byte gets its own mark. The literals split before "b" keep that letter out of
// the hex escape, and the NUL case passes a length because a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(Sequences, LossyUtf8,
                         testing::Values(Utf8Case{"ASCII", "/home/me/a.wav", "/home/me/a.wav"},
                                         Utf8Case{"valid two to four bytes",
                                                  "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\x99",
                                                  "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\x99"},
                                         Utf8Case{"Latin-1 byte", "caf\xE9.wav", "caf" + kR + ".wav"},
                                         Utf8Case{"lone continuation bytes",
                                                  "a\x80\xBF"
                                                  "b",
                                                  "a" + kR + kR + "b"},
                                         Utf8Case{"truncated three-byte sequence",
                                                  "a\xE2\x82"
                                                  "b",
                                                  "a" + kR + "b"},
                                         Utf8Case{"truncated at the end", "a\xF0\x9F\x8E", "a" + kR},
                                         Utf8Case{"overlong encoding", "\xC0\xAF", kR + kR},
                                         Utf8Case{"surrogate", "\xED\xA0\x80", kR + kR + kR},
                                         Utf8Case{"beyond U+10FFFF", "\xF4\x90\x80\x80", kR + kR + kR + kR},
                                         Utf8Case{"invalid lead bytes", "\xFE\xFF", kR + kR},
                                         Utf8Case{"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3)}),
                         DescriptionName{});

TEST(PathText, ReadsThePathsBytes) {
  EXPECT_EQ(path_text(std::filesystem::path("/tmp/caf\xE9/x.wav")), "/tmp/caf" + kR + "/x.wav");
}

}  // namespace
}  // namespace corvana::base
