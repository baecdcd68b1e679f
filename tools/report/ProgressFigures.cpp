/*
 * Turns a prescription's JSON node into the numbers the report prints. ComputeFigures first has
 * PrescriptionFromNode rebuild the record and its three daily maps, because the day bars, weeks,
 * streaks and totals that follow are asked of that filled record. UnixDay and Weekday supply the
 * calendar arithmetic for the weeks. Entries that do not parse go to the caller's `issues` and the
 * work carries on with the rest.
 */
#include "report/ProgressFigures.h"

#include "data/RecordJson.h"
#include "data/Score.h"

#include <climits>

namespace report {
namespace {

// An absent or null map is normal and passes without an issue; anything else that is not an object
// is reported. Good entries are kept even when their neighbours are bad.
void ReadDayMap(const nlohmann::json& node, const char* name, std::map<std::string, int32_t>& map,
                const std::string& source, Issues& issues) {
  auto it = node.find(name);
  if (it == node.end() || it->is_null()) return;
  if (!it->is_object()) {
    issues.push_back({source + "/" + name, 0, "not a map of days; left out"});
    return;
  }
  for (const auto& [day, value] : it->items()) {
    // Compared as 64 bits before narrowing, so 3000000000 is reported rather than wrapped to a
    // negative count.
    if (value.is_number_integer() && value.get<int64_t>() >= INT32_MIN && value.get<int64_t>() <= INT32_MAX) {
      map[day] = static_cast<int32_t>(value.get<int64_t>());
    } else {
      issues.push_back({source + "/" + name + "/" + day, 0, "not a whole number; left out"});
    }
  }
}

}  // namespace

// Drops the time of day, then divides rounding down, also before 1970: -1 second gives -((1 +
// 86399) / 86400) = -1, where plain division would give day 0.
int64_t UnixDay(const OrvelConnect::DateTime& day) {
  OrvelConnect::DateTime midnight;
  midnight.year = day.year;
  midnight.month = day.month;
  midnight.day = day.day;
  int64_t seconds = OrvelConnect::UnixTime(midnight);
  return seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
}

// The second `% 7` keeps the result in 0 to 6 for days before 1970: day -4 gives -1, then 6, a
// Sunday.
int Weekday(const OrvelConnect::DateTime& day) {
  // 1 January 1970 was a Thursday.
  return static_cast<int>(((UnixDay(day) + 3) % 7 + 7) % 7);
}

OrvelConnect::Prescription PrescriptionFromNode(const nlohmann::json& node, const std::string& source,
                                                Issues& issues) {
  // The record reader takes the records library's own Json type, so the node crosses over as text.
  OrvelConnect::Json record = OrvelConnect::Json::parse(node.dump());
  auto parsed = OrvelConnect::RecordFromJson<OrvelConnect::Prescription>(record);
  OrvelConnect::Prescription prescription;
  if (parsed) {
    prescription = *parsed;
  } else {
    issues.push_back(
        {source, 0, "the prescription's record does not parse (" + parsed.error + "); defaults shown"});
  }
  // Read from the node itself, so the maps are filled even when the record did not parse.
  ReadDayMap(node, "dailyActivity", prescription.dailyActivity, source, issues);
  ReadDayMap(node, "dailyReps", prescription.dailyReps, source, issues);
  ReadDayMap(node, "dailySessions", prescription.dailySessions, source, issues);
  return prescription;
}

ProgressFigures ComputeFigures(const nlohmann::json& node, const OrvelConnect::DateTime& asOf,
                               const std::string& source, Issues& issues) {
  ProgressFigures figures;
  figures.prescription = PrescriptionFromNode(node, source, issues);
  OrvelConnect::Prescription& p = figures.prescription;
  figures.asOf = asOf;
  figures.repsGoalCounts = p.repsGoal != 0;
  figures.goal = figures.repsGoalCounts ? p.repsGoal : p.dailyGoal;
  for (int back = REPORT_DAYS - 1; back >= 0; --back) {
    DayBar bar;
    bar.day = asOf.AddDays(-back);
    bar.value = figures.repsGoalCounts ? p.GetRepsOnDay(bar.day) : p.GetTimeOnDay(bar.day) / 60;
    bar.percentage = p.PercentageCompleteForDay(bar.day);
    figures.days.push_back(bar);
  }
  // Days before the prescription was made were no days of its goal, nor are days after asOf.
  int64_t firstDay =
      p.timeStamp > 0 ? UnixDay(OrvelConnect::DateTime::FromUnixSeconds(p.timeStamp)) : INT64_MIN;
  int64_t lastDay = UnixDay(asOf);
  // Steps back to this week's Monday, then 11 weeks more. For a Wednesday that is 2 + 77 = 79
  // days, and the last week counts only 3 days, since Thursday to Sunday lie after `lastDay`.
  OrvelConnect::DateTime monday = asOf.AddDays(-Weekday(asOf) - 7 * (REPORT_WEEKS - 1));
  for (int week = 0; week < REPORT_WEEKS; ++week) {
    WeekGoals goals;
    goals.monday = monday.AddDays(7 * week);
    for (int d = 0; d < 7; ++d) {
      OrvelConnect::DateTime day = goals.monday.AddDays(d);
      int64_t unixDay = UnixDay(day);
      if (unixDay < firstDay || unixDay > lastDay) continue;
      ++goals.daysCounted;
      if (p.PercentageCompleteForDay(day) == 100) ++goals.daysMet;
    }
    figures.weeks.push_back(goals);
  }
  figures.timeStreak = p.GetTimeStreak(asOf);
  figures.repsStreak = p.GetRepsStreak(asOf);
  figures.totalTime = p.GetTotalTime();
  figures.totalReps = p.GetTotalReps();
  figures.totalSessions = p.totalSessions;
  figures.todayPercentage = p.PercentageCompleteForDay(asOf);
  figures.timeLeftToday = p.GetTimeLeft(asOf);

  // Best scores live per game; the record holds one game's at a time.
  auto scores = node.find("highScores");
  if (scores != node.end() && scores->is_object()) {
    for (const auto& [game, byDifficulty] : scores->items()) {
      if (!byDifficulty.is_object()) continue;
      // GetHighScore reads the record's own `highScores`, so each game gets a copy holding its
      // scores alone; otherwise games would mix.
      OrvelConnect::Prescription forGame = p;
      forGame.highScores.clear();
      for (const auto& [difficulty, value] : byDifficulty.items()) {
        auto score =
            OrvelConnect::RecordFromJson<OrvelConnect::Score>(OrvelConnect::Json::parse(value.dump()));
        if (!score) {
          issues.push_back({source + "/highScores/" + game + "/" + difficulty, 0, "not a score; left out"});
          continue;
        }
        forGame.highScores[difficulty] = *score;
      }
      // Walks the fixed list rather than the map, which gives the order easy, medium, hard and
      // passes over other keys.
      for (const char* difficulty : DIFFICULTIES) {
        auto entry = forGame.highScores.find(difficulty);
        if (entry == forGame.highScores.end()) continue;
        figures.bestScores.push_back(
            {game, difficulty, forGame.GetHighScore(difficulty), entry->second.timeStamp});
      }
    }
  }
  return figures;
}

}  // namespace report
