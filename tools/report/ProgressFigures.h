#pragma once
// The figures a progress report prints, computed by the records library itself (the same
// percentages, streaks, totals and best scores the app's prescription screens show), from a
// prescription's node as the database holds it. Pure; any thread.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/DateTime.h"
#include "data/Prescription.h"
#include "report/Issues.h"

namespace report {

inline constexpr int REPORT_DAYS = 28;
inline constexpr int REPORT_WEEKS = 12;
inline const char* const DIFFICULTIES[] = {"easy", "medium", "hard"};

struct DayBar {
  OrvelConnect::DateTime day;
  int value = 0;       // repetitions, or whole minutes when the time goal counts
  int percentage = 0;  // of the day's goal
};

// One calendar week (Monday to Sunday) of the goal: the days it was met and the days that
// count (those from the prescription's creation up to the report's day).
struct WeekGoals {
  OrvelConnect::DateTime monday;
  int daysMet = 0;
  int daysCounted = 0;
};

struct BestScore {
  std::string game;
  std::string difficulty;
  int score = 0;
  int64_t timeStamp = 0;
};

struct ProgressFigures {
  OrvelConnect::Prescription prescription;  // with its daily maps filled
  OrvelConnect::DateTime asOf;
  bool repsGoalCounts = true;    // the repetition goal wins whenever it is set
  int goal = 0;                  // repetitions or minutes a day
  std::vector<DayBar> days;      // the last REPORT_DAYS days, oldest first, ending with asOf's day
  std::vector<WeekGoals> weeks;  // the last REPORT_WEEKS weeks, oldest first, ending with asOf's week
  int timeStreak = 0;
  int repsStreak = 0;
  int64_t totalTime = 0;  // seconds, the sum of the daily entries
  int64_t totalReps = 0;
  int totalSessions = 0;  // the prescription's own count
  int todayPercentage = 0;
  float timeLeftToday = 0.0f;         // seconds
  std::vector<BestScore> bestScores;  // per game, per difficulty
};

// Reads the prescription's record and its maps; entries that do not parse are reported and
// left out.
OrvelConnect::Prescription PrescriptionFromNode(const nlohmann::json& node, const std::string& source,
                                                Issues& issues);

// Days since 1 January 1970 of the date's calendar day; 0 for Monday … 6 for Sunday.
int64_t UnixDay(const OrvelConnect::DateTime& day);
int Weekday(const OrvelConnect::DateTime& day);

ProgressFigures ComputeFigures(const nlohmann::json& node, const OrvelConnect::DateTime& asOf,
                               const std::string& source, Issues& issues);

}  // namespace report
