/*
 * Turns Unix seconds into a UTC calendar date and time by counting off whole years, then whole
 * months, and formats the result for file names and for display.
 */
#include "audio/utc_time.h"

#include <array>
#include <fmt/format.h>

namespace corvana {
namespace {

constexpr std::uint64_t kSecondsPerDay = 86400;

bool is_leap_year(std::uint64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

UtcDateTime utc_from_unix_seconds(std::uint64_t seconds) {
  UtcDateTime result;
  const std::uint64_t in_day = seconds % kSecondsPerDay;
  result.hour = static_cast<std::uint8_t>(in_day / 3600);
  result.minute = static_cast<std::uint8_t>(in_day % 3600 / 60);
  result.second = static_cast<std::uint8_t>(in_day % 60);

  std::uint64_t days = seconds / kSecondsPerDay;
  std::uint64_t year = 1970;
  // The condition sets length for the current year before comparing, so the subtraction uses the
  // same value; the initial 365 is never used.
  for (std::uint64_t length = 365; days >= (length = is_leap_year(year) ? 366 : 365); ++year) days -= length;

  std::array<std::uint64_t, 12> month_lengths{31, is_leap_year(year) ? 29u : 28u, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // What remains is a zero-based day within the year. For 951782400, day 11016, the years up to
  // 1999 take 10957 and leave 59; January takes 31, and 28 is below February's 29, giving
  // 2000-02-29.
  std::size_t month = 0;
  while (days >= month_lengths[month]) days -= month_lengths[month++];

  result.year = static_cast<std::uint32_t>(year);
  result.month = static_cast<std::uint8_t>(month + 1);
  result.day = static_cast<std::uint8_t>(days + 1);
  return result;
}

std::string format_file_timestamp(const UtcDateTime& t) {
  return fmt::format("{:04}{:02}{:02}_{:02}{:02}{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::string format_minute(const UtcDateTime& t) {
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute);
}

}  // namespace corvana
