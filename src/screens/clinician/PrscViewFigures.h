#pragma once
// The numbers the prescription view shows, worked out from a prescription and the local date:
// totals, today's pie chart and amounts, trophy stages and weekday labels. Pure functions; any
// thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "data/DateTime.h"
#include "data/Prescription.h"

namespace OrvelConnect {

// An amount label: the phrase of `key` formatted with `param`, or `param` written straight into
// the label when `key` is empty (a day without data shows "-").
struct AmountText {
  std::string key;
  std::string param;
  bool operator==(const AmountText&) const = default;
};

struct TodayFigures {
  float fill = 0.0f;    // pie fill; above 1 when a repetition goal is passed
  std::string pieText;  // the percentage, a whole number with digit grouping and "%"
  AmountText target;
  AmountText soFar;
};

struct PrscViewFigures {
  static constexpr const char* NO_DATA = "-";
  static constexpr const char* DAY_NAMES[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

  // A time amount in seconds: "-" below 1 s, seconds up to 60 s, whole minutes above.
  static AmountText TimeAmount(int64_t seconds);
  // The total time played: whole minutes above 60 s, else seconds ("-" below 1 s).
  static AmountText TotalTime(int64_t seconds);
  static AmountText TotalReps(int64_t reps);
  static TodayFigures Today(const Prescription& prescription, const DateTime& now);
  // value × 100 as a whole number (rounded) with "," between groups of three digits, then "%".
  static std::string Percent(double value);
  static std::string Grouped(int64_t value);
  // The stage of today's trophy: pct of the last stage, cut to a whole number, within 0 … n-1.
  static int TodayTrophyIndex(int percentage, int stageCount);
  // The stage of a previous day's trophy: pct of n stages, cut, within 0 … n-1.
  static int PreviousDayTrophyIndex(int percentage, int stageCount);
  // "Mon" … "Sun" for the date's weekday.
  static const char* DayName(const DateTime& date);
  // The phrase of an amount, read through `translate` (key → phrase).
  template <class Translate>
  static std::string Phrase(const AmountText& amount, Translate&& translate);
};

std::string FormatAmount(std::string_view phrase, std::string_view param);

template <class Translate>
std::string PrscViewFigures::Phrase(const AmountText& amount, Translate&& translate) {
  if (amount.key.empty()) return amount.param;
  return FormatAmount(translate(amount.key), amount.param);
}

}  // namespace OrvelConnect
