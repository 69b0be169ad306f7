#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvana::base {

struct UtcDateTime {
  std::uint32_t year = 1970;
  std::uint8_t month = 1;  // 1..12
  std::uint8_t day = 1;    // 1..31
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;

  bool operator==(const UtcDateTime&) const = default;
};

// Whole seconds since 1970-01-01 00:00:00 UTC to the Gregorian date and time in UTC; no time zone
// and no leap seconds. Times past the last year UtcDateTime holds give that year's last second, so a
// later time never reads as an earlier one.
UtcDateTime utc_from_unix_seconds(std::uint64_t seconds);

// The inverse of utc_from_unix_seconds for a valid date and time from 1970 on; nothing for a date
// the calendar does not have (2025-02-29, 24:00:00, month 13).
std::optional<std::uint64_t> unix_seconds_from_utc(const UtcDateTime& time);

// "YYYYMMDD_HHMMSS", the timestamp part of a recording's file name.
std::string format_file_timestamp(const UtcDateTime& time);

// "YYYY-MM-DD HH:MM", the modification time shown in the recordings list.
std::string format_minute(const UtcDateTime& time);

}  // namespace corvana::base
