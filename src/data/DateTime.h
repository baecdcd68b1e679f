#pragma once
// A local wall-clock date and time, and the text and number forms the records use for it.
// Unix seconds here count from 1970-01-01 00:00:00 to the local wall-clock moment as written,
// with no time-zone conversion. Pure values; any thread.

#include <cstdint>
#include <string>

namespace OrvelConnect {

struct DateTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;

  // The device's current local date and time.
  static DateTime Now();
  // The local date-time `unixSeconds` (in this file's sense) names.
  static DateTime FromUnixSeconds(int64_t unixSeconds);

  DateTime AddDays(int days) const;
  // Calendar years; the 29th of February becomes the 28th when the target year has none.
  DateTime AddYears(int years) const;

  // Day, month and year without leading zeros, joined by "_" (5_3_2021).
  std::string DayKey() const;
  // "yyyy-MM-dd".
  std::string DateText() const;

  bool operator==(const DateTime&) const = default;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Seconds from 1970-01-01 00:00:00 to `dateTime`, the fraction dropped.
int64_t UnixTime(const DateTime& dateTime);
// UnixTime of the current local date-time.
int64_t UnixTimeNow();

}  // namespace OrvelConnect
