/*
 * Checks two pure functions behind serving recordings: one turns a range header and a file size
 * into a status, a first byte, a byte count and a content-range text, the other cuts the recording
 * name out of a request path. Neither touches a file, so sizes beyond 4 GiB can be tested as plain
 * numbers.
 */
#include "shell/media_route.h"

#include <gtest/gtest.h>

#include "support/case_names.h"

namespace corvana::shell {
namespace {

// The answer holds, in order, the status, the offset of the first byte, the number of bytes and
// the content-range text. The third value is a length, not an end: "bytes=10-19" gives offset 10
// and length 10, because both ends are included.
struct RangeCase {
  const char* description;
  const char* header;
  std::uint64_t size;
  ByteRangeAnswer answer;
};

class ByteRangeFor : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ByteRangeFor, AnswersTheRangeAsked) {
  const auto& c = GetParam();
  EXPECT_EQ(byte_range_for(c.header, c.size), c.answer) << c.header;
}

// Three outcomes are kept apart. A usable range gives 206, with its end cut to the file: 900-5000
// of 1000 becomes offset 900, length 100. A well-formed range that selects no byte, such as a
// start at 1000 of 1000, gives 416 with only the size. Anything malformed or unsupported is
// ignored and gives 200 with the whole file.
INSTANTIATE_TEST_SUITE_P(
    Headers, ByteRangeFor,
    ::testing::Values(RangeCase{"no header", "", 1000, {200, 0, 1000, ""}},
                      RangeCase{"from the start", "bytes=0-", 1000, {206, 0, 1000, "bytes 0-999/1000"}},
                      RangeCase{"open ended", "bytes=500-", 1000, {206, 500, 500, "bytes 500-999/1000"}},
                      RangeCase{"bounded", "bytes=10-19", 1000, {206, 10, 10, "bytes 10-19/1000"}},
                      RangeCase{"one byte", "bytes=999-999", 1000, {206, 999, 1, "bytes 999-999/1000"}},
                      RangeCase{
                          "last past the end is cut", "bytes=900-5000", 1000, {206, 900, 100, "bytes 900-999/1000"}},
                      RangeCase{"suffix", "bytes=-100", 1000, {206, 900, 100, "bytes 900-999/1000"}},
                      RangeCase{"suffix longer than the file", "bytes=-5000", 1000, {206, 0, 1000, "bytes 0-999/1000"}},
                      RangeCase{"blanks around", " bytes= 5 - 9 ", 1000, {206, 5, 5, "bytes 5-9/1000"}},
                      RangeCase{"starts at the end", "bytes=1000-", 1000, {416, 0, 0, "bytes */1000"}},
                      RangeCase{"starts past the end", "bytes=2000-3000", 1000, {416, 0, 0, "bytes */1000"}},
                      RangeCase{"empty suffix", "bytes=-0", 1000, {416, 0, 0, "bytes */1000"}},
                      RangeCase{"empty file", "bytes=0-", 0, {416, 0, 0, "bytes */0"}},
                      RangeCase{"a file beyond 4 GiB",
                                "bytes=4294967296-",
                                4294967396ULL,
                                {206, 4294967296ULL, 100, "bytes 4294967296-4294967395/4294967396"}},
                      RangeCase{"several ranges are ignored", "bytes=0-1,5-6", 1000, {200, 0, 1000, ""}},
                      RangeCase{"another unit is ignored", "items=0-1", 1000, {200, 0, 1000, ""}},
                      RangeCase{"last before first is ignored", "bytes=9-5", 1000, {200, 0, 1000, ""}},
                      RangeCase{"not a number is ignored", "bytes=a-5", 1000, {200, 0, 1000, ""}},
                      RangeCase{"a negative start is ignored", "bytes=--5", 1000, {200, 0, 1000, ""}},
                      RangeCase{"no dash is ignored", "bytes=5", 1000, {200, 0, 1000, ""}}),
    DescriptionName{});

// An empty name and no name differ: "/recording/" is the route with nothing after it, while
// nullopt means that the path belongs to another route. Percent escapes come back undecoded, so a
// caller that needs the real file name has to decode them.
TEST(RecordingRouteName, TakesTheNameAfterTheRouteOnly) {
  EXPECT_EQ(recording_route_name("/recording/corvana_20250307_090502.wav"), "corvana_20250307_090502.wav");
  EXPECT_EQ(recording_route_name("/recording/r%C3%A9union.wav"), "r%C3%A9union.wav");
  EXPECT_EQ(recording_route_name("/recording/"), "");
  EXPECT_EQ(recording_route_name("/recordings/a.wav"), std::nullopt);
  EXPECT_EQ(recording_route_name("/index.html"), std::nullopt);
  EXPECT_EQ(recording_route_name("recording/a.wav"), std::nullopt);
}

}  // namespace
}  // namespace corvana::shell
