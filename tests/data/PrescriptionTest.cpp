/*
 * Checks the day-by-day arithmetic of a Prescription: goals, streaks, totals, best scores and
 * expiry. Each test builds its records in memory, files play under the keys that StringDate makes,
 * and compares what the methods read back from those maps. Dates are passed in as arguments, so
 * results don't hang on the clock; the exception is the second half of the default prescription
 * test, which reads the current time and allows a few seconds for it.
 */
#include "data/Prescription.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "engine/Log.h"

namespace OrvelConnect {
namespace {

// Minutes and smaller fields keep DateTime's defaults. The hour matters only where a test compares
// seconds or sits near midnight, and those cases pass it.
DateTime Day(int year, int month, int day, int hour = 12) {
  DateTime date;
  date.year = year;
  date.month = month;
  date.day = day;
  date.hour = hour;
  return date;
}

// The key is day, month and year, unpadded, and it names the entry in each daily map, so a padded
// form such as 05_03_2021 would miss entries already stored. The 23:00 case shows that a late hour
// stays on its own day.
TEST(PrescriptionTest, DayKeysHaveNoLeadingZeros) {
  struct Case {
    DateTime date;
    const char* key;
  };
  const std::array<Case, 4> cases{{
      {Day(2021, 3, 5), "5_3_2021"},
      {Day(2020, 12, 1), "1_12_2020"},
      {Day(1999, 10, 31), "31_10_1999"},
      {Day(2024, 2, 29, 23), "29_2_2024"},
  }};
  for (const Case& c : cases) EXPECT_EQ(Prescription::StringDate(c.date), c.key);
}

// A repetition goal above zero decides alone; the minutes goal counts only without one. Seconds
// are cut to whole minutes before dividing: 299 s is 4 minutes, and 4 of 5 gives 80, where
// dividing the seconds would give 99. The result is truncated and capped at 100.
TEST(PrescriptionTest, PercentageOfTheDaysGoal) {
  struct Case {
    int repsGoal;
    int dailyGoal;
    int reps;
    int seconds;
    int expected;
  };
  const std::array<Case, 9> cases{{
      {0, 0, 50, 6000, 0},  // no goal at all
      {10, 0, 7, 0, 70},    // repetition goal
      {10, 0, 12, 0, 100},  // clamped
      {10, 5, 0, 6000, 0},  // the repetition goal wins even when time is met
      {0, 5, 0, 299, 80},   // 4 whole minutes of 5
      {0, 5, 0, 59, 0},     // less than a minute
      {0, 5, 0, 300, 100},
      {3, 0, 1, 0, 33},  // truncated, not rounded
      {3, 0, 2, 0, 66},
  }};
  const DateTime day = Day(2022, 6, 15);
  for (const Case& c : cases) {
    Prescription p;
    p.repsGoal = c.repsGoal;
    p.dailyGoal = c.dailyGoal;
    // Both maps are filled for each case, so a row also shows which of them was consulted.
    p.dailyReps[p.StringDate(day)] = c.reps;
    p.dailyActivity[p.StringDate(day)] = c.seconds;
    EXPECT_EQ(p.PercentageCompleteForDay(day), c.expected)
        << "repsGoal " << c.repsGoal << " dailyGoal " << c.dailyGoal << " reps " << c.reps << " seconds "
        << c.seconds;
  }
  // A fresh prescription has no entry for the day, and a missing key must count as nothing done.
  Prescription empty;
  EXPECT_EQ(empty.PercentageCompleteForDay(day), 0);
}

// The goal is in minutes and the activity in seconds: 5 * 60 - 120 leaves 180. Yesterday's 50 s
// don't count, and 900 s would give -600 without the floor at zero. Unlike the percentage, this
// ignores the repetition goal, which is set here to prove it.
TEST(PrescriptionTest, TimeLeftUsesTheTimeGoalAndNeverGoesBelowZero) {
  const DateTime today = Day(2022, 6, 15);
  Prescription p;
  p.dailyGoal = 5;
  p.repsGoal = 10;
  EXPECT_FLOAT_EQ(p.GetTimeLeft(today), 300.0f);
  p.dailyActivity[p.StringDate(today)] = 120;
  p.dailyActivity[p.StringDate(today.AddDays(-1))] = 50;
  EXPECT_FLOAT_EQ(p.GetTimeLeft(today), 180.0f);
  p.dailyActivity[p.StringDate(today)] = 900;
  EXPECT_FLOAT_EQ(p.GetTimeLeft(today), 0.0f);
}

// Both streaks walk back from yesterday and stop at the first day that misses its goal. In the
// first case 10 and 12 count, 3 ends the walk, and the 10 behind it is not reached.
TEST(PrescriptionTest, StreaksCountMetDaysBackFromYesterday) {
  struct Case {
    const char* name;
    DateTime today;
    std::array<int, 5> repsBackFromToday;  // today, yesterday, ...
    int expected;
  };
  // Goal 10 repetitions; 10 or more meets the day.
  const std::array<Case, 6> cases{{
      {"two days then a miss", Day(2022, 6, 15), {0, 10, 12, 3, 10}, 2},
      {"today does not count", Day(2022, 6, 15), {10, 0, 10, 10, 10}, 0},
      {"across a month end", Day(2022, 3, 2), {0, 10, 10, 10, 0}, 3},
      {"across a year end", Day(2021, 1, 1, 0), {10, 10, 10, 10, 10}, 4},
      {"across a leap day", Day(2024, 3, 1), {0, 10, 10, 0, 10}, 2},
      {"nothing played", Day(2022, 6, 15), {0, 0, 0, 0, 0}, 0},
  }};
  for (const Case& c : cases) {
    Prescription p;
    p.repsGoal = 10;
    for (int back = 0; back < 5; ++back) {
      const std::string key = p.StringDate(c.today.AddDays(-back));
      p.dailyReps[key] = c.repsBackFromToday[back];
      // The activity is the same each day, so only the repetitions can end a streak, and the time
      // streak must follow them too.
      p.dailyActivity[key] = 60;
    }
    EXPECT_EQ(p.GetRepsStreak(c.today), c.expected) << c.name;
    EXPECT_EQ(p.GetTimeStreak(c.today), c.expected) << c.name;
  }
}

// The two streaks share the rule for a met day but not the map that limits them. All four past
// days meet the repetition goal, yet the time streak ends at 2 because dailyActivity holds no more
// days.
TEST(PrescriptionTest, StreaksAreBoundedByTheirOwnMap) {
  const DateTime today = Day(2022, 1, 10);
  Prescription p;
  p.repsGoal = 10;
  for (int back = 1; back <= 4; ++back) p.dailyReps[p.StringDate(today.AddDays(-back))] = 10;
  p.dailyActivity[p.StringDate(today.AddDays(-1))] = 60;
  p.dailyActivity[p.StringDate(today.AddDays(-2))] = 60;
  EXPECT_EQ(p.GetRepsStreak(today), 4);
  EXPECT_EQ(p.GetTimeStreak(today), 2);  // only two activity entries
  Prescription none;
  EXPECT_EQ(none.GetRepsStreak(today), 0);
}

TEST(PrescriptionTest, TotalsSumTheDailyMaps) {
  Prescription p;
  // The stored totals are set to values the sums can't produce, so reading them instead of the
  // maps would show: 30 + 45 is 75 and 3 + 4 + 5 is 12.
  p.totalPlayedTime = 999;
  p.totalReps = 999;
  p.dailyActivity = {{"1_1_2022", 30}, {"2_1_2022", 45}};
  p.dailyReps = {{"1_1_2022", 3}, {"2_1_2022", 4}, {"3_1_2022", 5}};
  EXPECT_EQ(p.GetTotalTime(), 75);
  EXPECT_EQ(p.GetTotalReps(), 12);
}

// One prescription carries through the steps, so their order matters: each expected best depends
// on the scores before it. Only a strictly higher score replaces a best, and a first score counts
// even at -3.
TEST(PrescriptionTest, AddGameResultUpdatesTodayTotalsAndBestScores) {
  struct Step {
    const char* difficulty;
    int score;
    bool expectHighScore;
    int expectBest;  // best of that difficulty afterwards
  };
  const std::array<Step, 7> steps{{
      {"easy", 0, true, 0},  // a first result is always a best, even 0
      {"easy", 5, true, 5},
      {"easy", 5, false, 5},  // equal does not replace
      {"easy", 4, false, 5},
      {"hard", 2, true, 2},
      {"custom", 100, false, 0},  // not a game difficulty: counts only
      {"medium", -3, true, -3},
  }};
  const DateTime now = Day(2023, 8, 9, 10);
  Prescription p;
  // Starting above zero tells adding from overwriting: after step 3 the total time is 100 + 180,
  // while today's entry holds just the 180.
  p.totalPlayedTime = 100;
  p.totalReps = 7;
  p.dailyActivity["8_8_2023"] = 11;
  engine::LogCapture log;
  int step = 0;
  for (const Step& s : steps) {
    std::string today;
    // Starts true so that a call which fails to write false is noticed.
    bool isHighScore = true;
    p.AddGameResult(60, 3, s.difficulty, s.score, today, isHighScore, now);
    ++step;
    EXPECT_EQ(today, "9_8_2023");
    EXPECT_EQ(isHighScore, s.expectHighScore) << "step " << step;
    EXPECT_EQ(p.GetHighScore(s.difficulty), s.expectBest) << "step " << step;
    EXPECT_EQ(p.dailyActivity.at(today), 60 * step);
    EXPECT_EQ(p.dailyReps.at(today), 3 * step);
    EXPECT_EQ(p.dailySessions.at(today), step);
    EXPECT_EQ(p.totalPlayedTime, 100 + 60 * step);
    EXPECT_EQ(p.totalReps, 7 + 3 * step);
    EXPECT_EQ(p.totalSessions, step);
  }
  EXPECT_EQ(p.dailyActivity.at("8_8_2023"), 11);
  EXPECT_FALSE(p.highScores.count("custom"));
  EXPECT_EQ(p.highScores.at("hard").timeStamp, UnixTime(now));
  // The log holds the totals before and after the first result: 100 + 60 and 7 + 3.
  EXPECT_TRUE(log.Contains("totalTime:100 totalReps:7"));
  EXPECT_TRUE(log.Contains("totalTime:160 totalReps:10"));
}

// The term is counted in calendar years, not in a fixed number of days, and keeps the time of day.
// A start on 29 February falls back to the 28th when the end year is no leap year.
TEST(PrescriptionTest, DefaultPrescriptionRunsOneHundredCalendarYears) {
  struct Case {
    DateTime now;
    DateTime expires;
  };
  const std::array<Case, 3> cases{{
      {Day(2023, 5, 17, 9), Day(2123, 5, 17, 9)},
      {Day(2024, 2, 29, 8), Day(2124, 2, 29, 8)},  // a leap year a century on
      {Day(2000, 2, 29, 8), Day(2100, 2, 28, 8)},  // 2100 has no 29th of February
  }};
  for (const Case& c : cases) {
    const Prescription p = Prescription::CreateDefaultPrescription("client-1", "clin-1", c.now);
    EXPECT_EQ(p.expiration, UnixTime(c.expires));
    EXPECT_EQ(p.timeStamp, UnixTime(c.now));
  }
  // Without a date the current time is used, hence the tolerance on timeStamp below.
  const Prescription p = Prescription::CreateDefaultPrescription("client-1", "clin-1");
  EXPECT_EQ(p.client, "client-1");
  EXPECT_EQ(p.clinician, "clin-1");
  EXPECT_EQ(p.dailyGoal, 5);
  EXPECT_EQ(p.repsGoal, 1000);
  EXPECT_EQ(p.exerciseID, "0");
  EXPECT_EQ(p.workoutID, "");
  EXPECT_EQ(p.personalGoal, "Play with Orvel Freestyle");
  EXPECT_EQ(p.comment, "Don't forget to have fun!");
  EXPECT_EQ(p.joint, "Other");
  EXPECT_EQ(p.movement, "Other");
  EXPECT_EQ(p.side, "Other");
  EXPECT_EQ(p.totalPlayedTime, 0);
  EXPECT_FALSE(p.IsExpired());
  EXPECT_NEAR(static_cast<double>(p.timeStamp), static_cast<double>(UnixTimeNow()), 5.0);
}

// The expiration second itself is still valid; expiry begins one second later.
TEST(PrescriptionTest, Expiry) {
  Prescription p;
  EXPECT_FALSE(p.IsExpired(1'700'000'000));  // 0 never expires
  p.expiration = 1'700'000'000;
  EXPECT_FALSE(p.IsExpired(1'700'000'000));
  EXPECT_TRUE(p.IsExpired(1'700'000'001));
}

}  // namespace
}  // namespace OrvelConnect
