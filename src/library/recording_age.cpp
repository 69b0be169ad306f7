/*
 * Reads a start time out of a file name by fixed positions, without touching the file. The prefix
 * and length are checked first, which keeps the later fixed offsets in range; then each field is
 * parsed, and the calendar and clock ranges are checked last.
 */
#include "library/recording_age.h"

namespace corvana::library {
namespace {

// Empty text gives 0, not nothing, so a caller that needs at least one digit must check for that
// itself.
std::optional<unsigned> digits(std::string_view text) {
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

bool is_number_suffix(std::string_view rest) {
  if (rest == ".wav") return true;
  if (!rest.starts_with('_') || !rest.ends_with(".wav")) return false;
  // The 5 is the "_" plus ".wav": "_12.wav" has 8 characters, so 3 are taken from index 1, cut to
  // "12" below.
  const std::string_view number = rest.substr(1, rest.size() - 5);
  return !number.empty() && digits(number).has_value();
}

}  // namespace

std::optional<std::chrono::sys_seconds> start_time_from_name(std::string_view name) {
  constexpr std::string_view kPrefix = "corvana_";
  constexpr std::size_t kStampLength = 15;  // YYYYMMDD_HHMMSS
  if (!name.starts_with(kPrefix) || name.size() < kPrefix.size() + kStampLength) return std::nullopt;
  const std::string_view stamp = name.substr(kPrefix.size(), kStampLength);
  if (stamp[8] != '_' || !is_number_suffix(name.substr(kPrefix.size() + kStampLength))) return std::nullopt;
  const auto year = digits(stamp.substr(0, 4));
  const auto month = digits(stamp.substr(4, 2));
  const auto day = digits(stamp.substr(6, 2));
  const auto hour = digits(stamp.substr(9, 2));
  const auto minute = digits(stamp.substr(11, 2));
  const auto second = digits(stamp.substr(13, 2));
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*year)), std::chrono::month(*month),
                                         std::chrono::day(*day)};
  // Digits alone do not make a date: ok() turns down 20230230, which parses cleanly.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  return std::chrono::sys_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
         std::chrono::seconds(*second);
}

}  // namespace corvana::library
