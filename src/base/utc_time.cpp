#include "base/utc_time.h"

#include <fmt/format.h>
#include <limits>

namespace corvana::base {
namespace {

constexpr std::uint64_t kSecondsPerDay = 86400;
// The Gregorian calendar repeats every 400 years, which are exactly 146097 days.
constexpr std::uint64_t kDaysPer400Years = 146097;
// Days from 0000-03-01 to 1970-01-01. Counting from a March 1st puts the leap day at the end of
// each year, so the month and day follow from the day of the year without a table.
constexpr std::uint64_t kDaysBefore1970 = 719468;
constexpr UtcDateTime kLatest{std::numeric_limits<std::uint32_t>::max(), 12, 31, 23, 59, 59};

}  // namespace

// Howard Hinnant's civil_from_days, in unsigned arithmetic as no day here lies before 1970. It takes
// constant time whatever the input: file systems accept modification times millions of years ahead,
// and the library describes them while it holds the state lock.
UtcDateTime utc_from_unix_seconds(std::uint64_t seconds) {
  const std::uint64_t days = seconds / kSecondsPerDay;
  const std::uint64_t from_year_0 = days + kDaysBefore1970;
  const std::uint64_t era = from_year_0 / kDaysPer400Years;
  const std::uint64_t day_of_era = from_year_0 % kDaysPer400Years;
  // Day 1460 of an era is its first leap day, day 36524 ends its first century, which has none, and
  // day 146096 is its closing leap day: the divisions take out the leap days so that every year of
  // the era counts 365 days.
  const std::uint64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / (kDaysPer400Years - 1)) / 365;
  const std::uint64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::uint64_t month_from_march = (5 * day_of_year + 2) / 153;
  const std::uint64_t month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
  const std::uint64_t year = era * 400 + year_of_era + (month <= 2 ? 1 : 0);
  if (year > kLatest.year) return kLatest;

  const std::uint64_t in_day = seconds % kSecondsPerDay;
  return UtcDateTime{
      .year = static_cast<std::uint32_t>(year),
      .month = static_cast<std::uint8_t>(month),
      .day = static_cast<std::uint8_t>(day_of_year - (153 * month_from_march + 2) / 5 + 1),
      .hour = static_cast<std::uint8_t>(in_day / 3600),
      .minute = static_cast<std::uint8_t>(in_day % 3600 / 60),
      .second = static_cast<std::uint8_t>(in_day % 60),
  };
}

// Howard Hinnant's days_from_civil, the other way round.
std::optional<std::uint64_t> unix_seconds_from_utc(const UtcDateTime& t) {
  const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
  constexpr std::uint8_t kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.year < 1970 || t.month < 1 || t.month > 12 || t.day < 1 || t.hour > 23 || t.minute > 59 || t.second > 59) {
    return std::nullopt;
  }
  if (t.day > kMonthDays[t.month - 1] + (t.month == 2 && leap ? 1 : 0)) return std::nullopt;
  const std::uint64_t year = t.year - (t.month <= 2 ? 1 : 0);
  const std::uint64_t era = year / 400;
  const std::uint64_t year_of_era = year % 400;
  const std::uint64_t month_from_march = t.month > 2 ? t.month - 3 : t.month + 9;
  const std::uint64_t day_of_year = (153 * month_from_march + 2) / 5 + t.day - 1;
  const std::uint64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  const std::uint64_t days = era * kDaysPer400Years + day_of_era - kDaysBefore1970;
  return days * kSecondsPerDay + t.hour * 3600u + t.minute * 60u + t.second;
}

std::string format_file_timestamp(const UtcDateTime& t) {
  return fmt::format("{:04}{:02}{:02}_{:02}{:02}{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::string format_minute(const UtcDateTime& t) {
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute);
}

}  // namespace corvana::base
