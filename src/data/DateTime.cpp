/*
 * Turns calendar dates into day counts and back, and builds the DateTime operations on that pair.
 * Adding days and both Unix conversions go through the day count, so month lengths and leap years
 * need no loops or tables there. Adding years works on the fields instead and needs the month
 * length. Nothing is shared between calls, and the time zone enters in Now alone.
 */
#include "data/DateTime.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace OrvelConnect {
namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian), and back.
int64_t DaysFromCivil(int year, int month, int day) {
  // Years are counted from March, which puts the leap day last. 2024-02-29 becomes year 2023 with
  // month index 11, so dayOfYear is 337 + 29 - 1 = 365.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// Inverts DaysFromCivil through the same 400-year eras of 146097 days; 719468 shifts day 0 from
// 1970-01-01 to 0000-03-01.
void CivilFromDays(int64_t days, int& year, int& month, int& day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

// C++ division rounds toward zero, so mixed signs with a remainder need one less: second -1 gives
// day -1, and FromUnixSeconds yields 1969-12-31 23:59:59.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[(month - 1) % 12];
}

DateTime DateTime::Now() {
  const auto now = std::chrono::system_clock::now();
  const auto sinceEpoch = now.time_since_epoch();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  DateTime result;
  result.year = local.tm_year + 1900;
  result.month = local.tm_mon + 1;
  result.day = local.tm_mday;
  result.hour = local.tm_hour;
  result.minute = local.tm_min;
  // The C library may report 60 in a leap second.
  result.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  result.millisecond =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000);
  // Before 1970 the remainder is negative; -300 becomes 700.
  if (result.millisecond < 0) result.millisecond += 1000;
  return result;
}

DateTime DateTime::FromUnixSeconds(int64_t unixSeconds) {
  const int64_t days = FloorDiv(unixSeconds, 86400);
  const int64_t secondOfDay = unixSeconds - days * 86400;
  DateTime result;
  CivilFromDays(days, result.year, result.month, result.day);
  result.hour = static_cast<int>(secondOfDay / 3600);
  result.minute = static_cast<int>(secondOfDay / 60 % 60);
  result.second = static_cast<int>(secondOfDay % 60);
  return result;
}

DateTime DateTime::AddDays(int days) const {
  DateTime result = *this;
  // The day count carries over month and year ends; the time of day stays as copied.
  CivilFromDays(DaysFromCivil(year, month, day) + days, result.year, result.month, result.day);
  return result;
}

DateTime DateTime::AddYears(int years) const {
  DateTime result = *this;
  result.year = year + years;
  const int last = DaysInMonth(result.year, result.month);
  if (result.day > last) result.day = last;
  return result;
}

std::string DateTime::DayKey() const {
  return std::to_string(day) + "_" + std::to_string(month) + "_" + std::to_string(year);
}

std::string DateTime::DateText() const {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
  return buffer;
}

// At 1969-12-31 23:59:59.500 the whole seconds are -1, and the fraction lifts the result to 0.
int64_t UnixTime(const DateTime& dateTime) {
  const int64_t whole = DaysFromCivil(dateTime.year, dateTime.month, dateTime.day) * 86400 +
                        dateTime.hour * 3600 + dateTime.minute * 60 + dateTime.second;
  // The fraction is dropped toward zero, also before 1970.
  return whole < 0 && dateTime.millisecond > 0 ? whole + 1 : whole;
}

int64_t UnixTimeNow() { return UnixTime(DateTime::Now()); }

}  // namespace OrvelConnect
