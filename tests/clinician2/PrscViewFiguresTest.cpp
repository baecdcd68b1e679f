/*
 * Checks the calculations behind the prescription view: today's pie and amounts, totals, trophy
 * stages and weekday names. No engine is started; two helpers build prescriptions around one fixed
 * Monday, and static functions turn them into figures. Amounts come back as a phrase key with a
 * number, and filling in the phrase is a separate step, so the figures can be compared without
 * translations.
 */
#include <gtest/gtest.h>

#include "screens/clinician/PrscViewFigures.h"

namespace OrvelConnect {
namespace {

const DateTime kFiguresMonday{2026, 12, 21, 10, 0, 0, 0};

// The goal is in minutes, the play in seconds. Zero play leaves the day out of the map instead of
// storing a 0, as for a day never played.
Prescription TimeGoal(int minutes, int playedToday) {
  Prescription p;
  p.repsGoal = 0;
  p.dailyGoal = minutes;
  if (playedToday > 0) p.dailyActivity[kFiguresMonday.DayKey()] = playedToday;
  return p;
}

Prescription RepsGoal(int goal, int repsToday) {
  Prescription p;
  p.repsGoal = goal;
  if (repsToday > 0) p.dailyReps[kFiguresMonday.DayKey()] = repsToday;
  return p;
}

struct TodayRow {
  const char* name;
  Prescription prescription;
  float fill;
  std::string pieText;
  AmountText target;
  AmountText soFar;
};

// A time pie stops at 100 %: 200 s against a 60 s goal fills 1.0, and the target rises to the 3
// minutes done. Repetitions are not capped: 150 of 100 gives 1.5 and the target stays 100. Minutes
// are cut down, so 90 s reads as 1.
TEST(PrscViewFigures, TodayPieAndAmountsForTimeAndRepetitionGoals) {
  const TodayRow rows[] = {
      {"ten minutes, 90 s played", TimeGoal(10, 90), 0.15f, "15%", {"x-mins", "10"}, {"x-mins", "1"}},
      {"30 s played", TimeGoal(10, 30), 0.05f, "5%", {"x-mins", "10"}, {"x-secs", "30"}},
      {"nothing played", TimeGoal(10, 0), 0.0f, "0%", {"x-mins", "10"}, {"", "-"}},
      {"past the goal: target is what was done",
       TimeGoal(1, 200),
       1.0f,
       "100%",
       {"x-mins", "3"},
       {"x-mins", "3"}},
      {"no goal and nothing played", TimeGoal(0, 0), 0.0f, "0%", {"", "-"}, {"", "-"}},
      {"one minute goal, target in seconds", TimeGoal(1, 0), 0.0f, "0%", {"x-secs", "60"}, {"", "-"}},
      {"150 of 100 repetitions", RepsGoal(100, 150), 1.5f, "150%", {"x-reps", "100"}, {"x-reps", "150"}},
      {"no repetitions", RepsGoal(100, 0), 0.0f, "0%", {"x-reps", "100"}, {"", "-"}},
      {"grouped percentage",
       RepsGoal(1, 12345),
       12345.0f,
       "1,234,500%",
       {"x-reps", "1"},
       {"x-reps", "12345"}},
  };
  for (const TodayRow& row : rows) {
    SCOPED_TRACE(row.name);
    TodayFigures figures = PrscViewFigures::Today(row.prescription, kFiguresMonday);
    EXPECT_FLOAT_EQ(figures.fill, row.fill);
    EXPECT_EQ(figures.pieText, row.pieText);
    EXPECT_EQ(figures.target, row.target);
    EXPECT_EQ(figures.soFar, row.soFar);
  }
}

// The day's percentage stops at 100 for the same figures whose pie text reads 150%, so one cannot
// replace the other.
TEST(PrscViewFigures, RepetitionGoalPassedShowsTheBadgePercentage) {
  EXPECT_EQ(RepsGoal(100, 150).PercentageCompleteForDay(kFiguresMonday), 100);
}

// Seconds are used up to and including 60, minutes from 61 on and cut down, so 119 s is 1 minute.
// Zero gives a dash instead of an amount.
TEST(PrscViewFigures, TotalsInMinutesSecondsOrDash) {
  const struct {
    int64_t seconds;
    AmountText expected;
  } times[] = {{0, {"", "-"}},        {1, {"x-secs", "1"}},   {60, {"x-secs", "60"}},
               {61, {"x-mins", "1"}}, {119, {"x-mins", "1"}}, {600, {"x-mins", "10"}}};
  for (const auto& row : times)
    EXPECT_EQ(PrscViewFigures::TotalTime(row.seconds), row.expected) << row.seconds;
  EXPECT_EQ(PrscViewFigures::TotalReps(0), (AmountText{"", "-"}));
  EXPECT_EQ(PrscViewFigures::TotalReps(42), (AmountText{"x-reps", "42"}));
  // Here just x-mins has a pattern, and the amount takes the place of its {0}.
  auto phrase = [](const std::string& key) { return key == "x-mins" ? std::string("{0} min") : key; };
  EXPECT_EQ(PrscViewFigures::Phrase({"x-mins", "10"}, phrase), "10 min");
  EXPECT_EQ(PrscViewFigures::Phrase({"", "-"}, phrase), "-");
}

// Today's rows fit pct * (stages - 1) / 100 cut down, so the last stage needs the full 100: 99 %
// of 5 stages gives 3.96, stage 3. Previous days fit pct * stages / 100, held to the last index:
// 99 % gives 4.95, stage 4, and 100 % gives 5, held to 4. Negative percentages end at 0, those
// above 100 at the last stage.
TEST(PrscViewFigures, TrophyStagesTodayByLastAndPreviousDaysByCount) {
  const struct {
    int pct;
    int stages;
    int today;
    int previous;
  } rows[] = {
      {60, 5, 2, 3}, {0, 5, 0, 0},  {100, 5, 4, 4}, {99, 5, 3, 4}, {25, 5, 1, 1},
      {20, 5, 0, 1}, {50, 1, 0, 0}, {100, 1, 0, 0}, {-5, 5, 0, 0}, {150, 5, 4, 4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.pct << "% of " << row.stages);
    EXPECT_EQ(PrscViewFigures::TodayTrophyIndex(row.pct, row.stages), row.today);
    EXPECT_EQ(PrscViewFigures::PreviousDayTrophyIndex(row.pct, row.stages), row.previous);
  }
}

// The dates around 1 January 1970 cover a day count from that date of zero and below, where a
// plain remainder could turn negative. 29 February covers the leap day.
TEST(PrscViewFigures, WeekdayNames) {
  const struct {
    DateTime date;
    const char* name;
  } rows[] = {{kFiguresMonday, "Mon"},
              {kFiguresMonday.AddDays(-1), "Sun"},
              {kFiguresMonday.AddDays(-2), "Sat"},
              {kFiguresMonday.AddDays(4), "Fri"},
              {{1970, 1, 1}, "Thu"},
              {{1969, 12, 31, 23, 0, 0, 0}, "Wed"},
              {{2024, 2, 29}, "Thu"}};
  for (const auto& row : rows)
    EXPECT_STREQ(PrscViewFigures::DayName(row.date), row.name) << row.date.DateText();
}

}  // namespace
}  // namespace OrvelConnect
