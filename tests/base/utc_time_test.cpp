#include "base/utc_time.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace corvana::base {
namespace {

struct UtcCase {
  std::uint64_t seconds;
  UtcDateTime expected;
};

class UtcFromUnixSeconds : public testing::TestWithParam<UtcCase> {};

std::optional<UtcDateTime> from_c_library(std::uint64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  tm parts{};
  if (gmtime_r(&t, &parts) == nullptr) return std::nullopt;
  return UtcDateTime{static_cast<std::uint32_t>(parts.tm_year + 1900), static_cast<std::uint8_t>(parts.tm_mon + 1),
                     static_cast<std::uint8_t>(parts.tm_mday),         static_cast<std::uint8_t>(parts.tm_hour),
                     static_cast<std::uint8_t>(parts.tm_min),          static_cast<std::uint8_t>(parts.tm_sec)};
}

TEST_P(UtcFromUnixSeconds, GivesTheGregorianUtcDateAndTime) {
  EXPECT_EQ(utc_from_unix_seconds(GetParam().seconds), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Calendar, UtcFromUnixSeconds,
    testing::Values(UtcCase{0, {1970, 1, 1, 0, 0, 0}}, UtcCase{86399, {1970, 1, 1, 23, 59, 59}},
                    UtcCase{86400, {1970, 1, 2, 0, 0, 0}},
                    UtcCase{951782400, {2000, 2, 29, 0, 0, 0}},  // 2000 is a leap year
                    UtcCase{951868800, {2000, 3, 1, 0, 0, 0}},
                    UtcCase{4107456000, {2100, 2, 28, 0, 0, 0}},  // 2100 is not
                    UtcCase{4107542400, {2100, 3, 1, 0, 0, 0}}, UtcCase{1741338302, {2025, 3, 7, 9, 5, 2}},
                    UtcCase{1767225599, {2025, 12, 31, 23, 59, 59}}, UtcCase{1767225600, {2026, 1, 1, 0, 0, 0}},
                    UtcCase{1709164800, {2024, 2, 29, 0, 0, 0}}, UtcCase{1735689599, {2024, 12, 31, 23, 59, 59}}),
    [](const auto& param_info) { return "Seconds" + std::to_string(param_info.param.seconds); });

TEST(UtcFromUnixSeconds, AgreesWithTheCLibraryOverFourHundredYears) {
  // One sample a little over every 11 days from 1970 to 2370 covers every month of every kind of year.
  for (std::uint64_t s = 0; s < 12'600'000'000ULL; s += 987'654ULL) {
    const auto expected = from_c_library(s);
    ASSERT_TRUE(expected.has_value()) << "at " << s;
    ASSERT_EQ(utc_from_unix_seconds(s), *expected) << "at " << s;
  }
}

TEST(UtcFromUnixSeconds, AgreesWithTheCLibraryFarIntoTheFuture) {
  // Steps growing by 1/64 each time reach the end of the C library's years (a year of type int) in
  // about a thousand samples.
  for (std::uint64_t s = 12'600'000'000ULL; s < 67'767'976'233'532'799ULL; s += s / 64 + 12'345) {
    const auto expected = from_c_library(s);
    ASSERT_TRUE(expected.has_value()) << "at " << s;
    ASSERT_EQ(utc_from_unix_seconds(s), *expected) << "at " << s;
  }
}

// The year 4294967296 begins 10737413 whole 400-year cycles and 126 years (31 of them leap years)
// after 1970, each cycle 146097 days long.
constexpr std::uint64_t kFirstSecondPastTheLastYear =
    (10'737'413ULL * 146'097ULL + 126ULL * 365ULL + 31ULL) * 86'400ULL;
constexpr UtcDateTime kLastSecondOfTheLastYear{4'294'967'295U, 12, 31, 23, 59, 59};

INSTANTIATE_TEST_SUITE_P(
    FarFuture, UtcFromUnixSeconds,
    testing::Values(UtcCase{253402300799, {9999, 12, 31, 23, 59, 59}}, UtcCase{253402300800, {10000, 1, 1, 0, 0, 0}},
                    UtcCase{kFirstSecondPastTheLastYear - 86'400, {4'294'967'295U, 12, 31, 0, 0, 0}},
                    UtcCase{kFirstSecondPastTheLastYear - 1, kLastSecondOfTheLastYear},
                    // Beyond the year's type the answer stays at its last second instead of wrapping.
                    UtcCase{kFirstSecondPastTheLastYear, kLastSecondOfTheLastYear},
                    UtcCase{std::numeric_limits<std::uint64_t>::max(), kLastSecondOfTheLastYear}),
    [](const auto& param_info) { return "Seconds" + std::to_string(param_info.param.seconds); });

TEST(Formatting, FillsEveryFieldWithLeadingZeros) {
  const UtcDateTime t{2025, 3, 7, 9, 5, 2};
  EXPECT_EQ(format_file_timestamp(t), "20250307_090502");
  EXPECT_EQ(format_minute(t), "2025-03-07 09:05");
}

}  // namespace
}  // namespace corvana::base
