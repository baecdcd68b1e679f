/*
 * Turns play times, repetitions and completion percentages into the amounts, pie fill and trophy
 * stages a page can show. Amounts leave as a phrase key with a number, still untranslated, and
 * Phrase in the header joins the two through FormatAmount. Nothing is stored between calls, so
 * their order does not matter.
 */
#include "screens/clinician/PrscViewFigures.h"

#include <algorithm>
#include <cmath>

#include "shell/TextTranslator.h"

namespace OrvelConnect {

std::string FormatAmount(std::string_view phrase, std::string_view param) {
  return TextTranslator::Format(phrase, param);
}

AmountText PrscViewFigures::TimeAmount(int64_t seconds) {
  if (seconds < 1) return {"", NO_DATA};
  if (seconds <= 60) return {"x-secs", std::to_string(seconds)};
  return {"x-mins", std::to_string(seconds / 60)};
}

// Nothing played shows the dash alone: a unit after it ("- s") reads as a broken number.
AmountText PrscViewFigures::TotalTime(int64_t seconds) {
  if (seconds < 1) return {"", NO_DATA};
  if (seconds > 60) return {"x-mins", std::to_string(seconds / 60)};
  return {"x-secs", std::to_string(seconds)};
}

AmountText PrscViewFigures::TotalReps(int64_t reps) {
  if (reps < 1) return {"", NO_DATA};
  return {"x-reps", std::to_string(reps)};
}

std::string PrscViewFigures::Grouped(int64_t value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string out;
  int count = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    // Digits are walked from the last one, so a comma goes in before the 4th, the 7th and so on:
    // 1234567 gives "1,234,567" once reversed.
    if (count > 0 && count % 3 == 0) out.push_back(',');
    out.push_back(*it);
    ++count;
  }
  if (value < 0) out.push_back('-');
  std::reverse(out.begin(), out.end());
  return out;
}

std::string PrscViewFigures::Percent(double value) { return Grouped(std::llround(value * 100.0)) + "%"; }

TodayFigures PrscViewFigures::Today(const Prescription& p, const DateTime& now) {
  TodayFigures figures;
  if (p.repsGoal < 1) {
    // A time goal's target is worked out as the time done plus the time left. With 120 s done and
    // 180 s left the target is 300 s and the fill 0.4.
    const int64_t done = p.GetTimeOnDay(now);
    const int64_t target = done + static_cast<int64_t>(std::trunc(p.GetTimeLeft(now)));
    figures.fill = done > 0 && target > 0 ? static_cast<float>(done) / static_cast<float>(target) : 0.0f;
    figures.target = TimeAmount(target);
    figures.soFar = TimeAmount(done);
  } else {
    const int64_t reps = p.GetRepsOnDay(now);
    figures.fill = reps >= 1 ? static_cast<float>(reps) / static_cast<float>(p.repsGoal) : 0.0f;
    figures.target = {"x-reps", std::to_string(p.repsGoal)};
    figures.soFar = reps >= 1 ? AmountText{"x-reps", std::to_string(reps)} : AmountText{"", NO_DATA};
  }
  figures.pieText = Percent(figures.fill);
  return figures;
}

// Whole-number arithmetic gives the cut value exactly (60 % of 5 stages is 3, not 2.999…).
int PrscViewFigures::TodayTrophyIndex(int percentage, int stageCount) {
  const int last = std::max(stageCount - 1, 0);
  // Scaling by the last index keeps the full cup for 100 % and above when there are several
  // stages: with 5, 99 % gives 99 × 4 / 100 = 3.
  const int64_t index = static_cast<int64_t>(std::max(percentage, 0)) * last / 100;
  return static_cast<int>(std::clamp<int64_t>(index, 0, last));
}

int PrscViewFigures::PreviousDayTrophyIndex(int percentage, int stageCount) {
  const int last = std::max(stageCount - 1, 0);
  // Scaling by the count reaches the last stage sooner: with 5 stages 80 % gives 4.
  const int64_t index = static_cast<int64_t>(std::max(percentage, 0)) * std::max(stageCount, 0) / 100;
  return static_cast<int>(std::clamp<int64_t>(index, 0, last));
}

const char* PrscViewFigures::DayName(const DateTime& date) {
  DateTime midnight = date;
  midnight.hour = midnight.minute = midnight.second = midnight.millisecond = 0;
  int64_t days = UnixTime(midnight) / 86400;
  // 1 January 1970 was a Thursday (index 3 counted from Monday).
  int64_t index = (days + 3) % 7;
  // The remainder can be negative before 1970: 28 December 1969 is day -4, giving -1, then 6,
  // Sunday.
  if (index < 0) index += 7;
  return DAY_NAMES[index];
}

}  // namespace OrvelConnect
