/*
 * Turns the counters of one prescription into percentages, remaining time and streaks, and adds
 * finished sessions to them. AddGameResult writes under the day key from StringDate and EntryFor
 * reads under the same key, so both must keep one text form of a day. PercentageCompleteForDay
 * decides when a day is complete, and the streaks rest on it. Functions that need the present come
 * in pairs, the shorter one passing the current time to the other. GetImages stands apart: it
 * looks up picture addresses and gathers what the source delivers.
 */
#include "data/Prescription.h"

#include <algorithm>
#include <memory>

#include "engine/Log.h"

namespace OrvelConnect {
namespace {

// A day without an entry reads as 0. The lookup uses find, so asking about a day never adds an
// entry to the map.
int32_t EntryFor(const std::map<std::string, int32_t>& entries, const DateTime& day) {
  auto it = entries.find(Prescription::StringDate(day));
  return it == entries.end() ? 0 : it->second;
}

// Matches exact lower-case text: "Easy" is no game difficulty and gets no high score.
bool IsGameDifficulty(const std::string& difficulty) {
  return difficulty == "easy" || difficulty == "medium" || difficulty == "hard";
}

}  // namespace

bool Prescription::IsExpired() const { return IsExpired(UnixTimeNow()); }

// The last second still counts as valid: with expiration 1000 the result is false at 1000 and true
// at 1001.
bool Prescription::IsExpired(int64_t nowUnixSeconds) const {
  return expiration != 0 && expiration < nowUnixSeconds;
}

Prescription Prescription::CreateDefaultPrescription(const std::string& client,
                                                     const std::string& clinician) {
  return CreateDefaultPrescription(client, clinician, DateTime::Now());
}

// Fields not set here keep their declared defaults. repsGoal therefore stays 1000, and the daily
// percentage follows repetitions, while the 5 minutes of dailyGoal feed GetTimeLeft.
Prescription Prescription::CreateDefaultPrescription(const std::string& client, const std::string& clinician,
                                                     const DateTime& now) {
  Prescription prescription;
  prescription.client = client;
  prescription.clinician = clinician;
  prescription.dailyGoal = 5;
  prescription.exerciseID = "0";
  prescription.expiration = UnixTime(now.AddYears(100));
  prescription.personalGoal = "Play with Orvel Freestyle";
  prescription.timeStamp = UnixTime(now);
  prescription.totalPlayedTime = 0;
  prescription.joint = "Other";
  prescription.movement = "Other";
  prescription.side = "Other";
  prescription.comment = "Don't forget to have fun!";
  return prescription;
}

std::string Prescription::StringDate(const DateTime& date) { return date.DayKey(); }

int32_t Prescription::GetRepsOnDay(const DateTime& day) const { return EntryFor(dailyReps, day); }

int32_t Prescription::GetTimeOnDay(const DateTime& day) const { return EntryFor(dailyActivity, day); }

// A nonzero repsGoal takes precedence over the time goal. Time counts in whole minutes: with
// repsGoal 0 and dailyGoal 5, 299 seconds are 4 minutes and give 80, 300 seconds give 100.
int Prescription::PercentageCompleteForDay(const DateTime& day) const {
  int64_t done = 0;
  int64_t goal = 0;
  if (repsGoal != 0) {
    done = GetRepsOnDay(day);
    goal = repsGoal;
  } else if (dailyGoal == 0) {
    return 0;
  } else {
    done = GetTimeOnDay(day) / 60;
    goal = dailyGoal;
  }
  // Single precision, as the screens have always shown it.
  const float percent = static_cast<float>(done) / static_cast<float>(goal) * 100.0f;
  // Negative results, as from a negative goal, end here as 0.
  if (!(percent > 0.0f)) return 0;
  if (percent >= 100.0f) return 100;
  // The fraction is cut, not rounded: 999 of 1000 repetitions give 99, so the day does not yet
  // count for a streak.
  return static_cast<int>(percent);
}

float Prescription::GetTimeLeft() const { return GetTimeLeft(DateTime::Now()); }

// Seconds left of today's time goal, whatever repsGoal says: dailyGoal 5 with 290 seconds played
// leaves 10. The product is widened to 64 bits so a large goal cannot overflow.
float Prescription::GetTimeLeft(const DateTime& now) const {
  const float left = static_cast<float>(static_cast<int64_t>(dailyGoal) * 60 - GetTimeOnDay(now));
  return left < 0.0f ? 0.0f : left;
}

// Counts complete days backwards from yesterday, so an unfinished today does not break a streak.
// The map only caps the count at its number of entries; PercentageCompleteForDay judges the days.
int Prescription::Streak(const std::map<std::string, int32_t>& entries, const DateTime& now) const {
  int count = 0;
  DateTime day = now;
  while (static_cast<size_t>(count) < entries.size()) {
    day = day.AddDays(-1);
    if (PercentageCompleteForDay(day) != 100) break;
    ++count;
  }
  return count;
}

int Prescription::GetTimeStreak() const { return GetTimeStreak(DateTime::Now()); }
int Prescription::GetTimeStreak(const DateTime& now) const { return Streak(dailyActivity, now); }
int Prescription::GetRepsStreak() const { return GetRepsStreak(DateTime::Now()); }
int Prescription::GetRepsStreak(const DateTime& now) const { return Streak(dailyReps, now); }

// Sums the day entries in 64 bits, independently of the running counter totalPlayedTime.
int64_t Prescription::GetTotalTime() const {
  int64_t total = 0;
  for (const auto& [day, seconds] : dailyActivity) total += seconds;
  return total;
}

int64_t Prescription::GetTotalReps() const {
  int64_t total = 0;
  for (const auto& [day, reps] : dailyReps) total += reps;
  return total;
}

void Prescription::AddGameResult(int32_t newTime, int32_t newReps, const std::string& difficulty,
                                 int32_t score, std::string& today, bool& isHighScore) {
  AddGameResult(newTime, newReps, difficulty, score, today, isHighScore, DateTime::Now());
}

// One time value serves both the day key and the score's time stamp. today returns the key whose
// entries were changed.
void Prescription::AddGameResult(int32_t newTime, int32_t newReps, const std::string& difficulty,
                                 int32_t score, std::string& today, bool& isHighScore, const DateTime& now) {
  today = StringDate(now);
  dailyActivity[today] += newTime;
  dailyReps[today] += newReps;
  dailySessions[today] += 1;

  // Logged before the addition, so the line shows the totals without this session.
  engine::Log::Info("totalTime:" + std::to_string(totalPlayedTime) +
                    " totalReps:" + std::to_string(totalReps));
  totalPlayedTime += newTime;
  totalReps += newReps;
  totalSessions += 1;

  // Set before the early returns, so the caller gets a defined answer on each path. The session is
  // already counted here, even when its difficulty is unknown.
  isHighScore = false;
  if (!IsGameDifficulty(difficulty)) return;
  auto best = highScores.find(difficulty);
  // An equal score keeps the older entry and its time. The first score of a difficulty is stored
  // whatever its value.
  if (best != highScores.end() && best->second.score >= score) return;
  highScores[difficulty] = Score(score, UnixTime(now));
  isHighScore = true;
}

int32_t Prescription::GetHighScore(const std::string& difficulty) const {
  auto it = highScores.find(difficulty);
  return it == highScores.end() ? 0 : it->second.score;
}

void Prescription::GetImages(const std::vector<std::pair<std::string, Workout>>& workouts,
                             const std::vector<std::pair<std::string, Exercise>>& exercises,
                             const PictureSource& source,
                             std::function<void(std::vector<Picture>)> callback) const {
  // Shared with the arrival handler, because the source may deliver pictures after this call has
  // returned.
  auto pictures = std::make_shared<std::vector<Picture>>();
  auto arrived = [pictures, callback](Picture picture) {
    if (picture == nullptr) return;
    pictures->push_back(std::move(picture));
    if (callback) callback(*pictures);
  };
  if (!workoutID.empty() && source) {
    const Workout* workout = nullptr;
    for (const auto& [key, entry] : workouts) {
      if (key == workoutID) workout = &entry;
    }
    if (workout != nullptr && !workout->imageUrl.empty()) source(workout->imageUrl, arrived);
  }
  if (!exerciseID.empty() && source) {
    const Exercise* exercise = nullptr;
    for (const auto& [key, entry] : exercises) {
      if (key == exerciseID) exercise = &entry;
    }
    if (exercise != nullptr && !exercise->exerciseImageUrl.empty()) {
      const bool placeholder = exercise->exerciseImageUrl.find("noimage.jpg") != std::string::npos;
      // Works on what has arrived by now: a source that answers within the call has already added
      // the workout picture, a later one leaves the list empty and the placeholder is requested
      // too.
      if (!placeholder || pictures->empty()) source(exercise->exerciseImageUrl, arrived);
    }
  }
  // With a source answering within the call, two pictures give three callbacks, holding 1, 2 and 2
  // pictures; with a later one they hold 0, 1 and 2.
  if (callback) callback(*pictures);
}

}  // namespace OrvelConnect
