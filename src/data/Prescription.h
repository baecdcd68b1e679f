#pragma once
// One exercise prescription of a client, with the statistics the prescription screens show and
// the rule for a new client's default prescription. Plain data; no locks. The four maps are not
// part of the JSON: the code that reads or writes a prescription handles their paths itself.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "data/DateTime.h"
#include "data/Exercise.h"
#include "data/Score.h"

namespace OrvelConnect {

class Prescription {
 public:
  std::string client;
  int32_t dailyGoal = 0;    // minutes of play a day
  int32_t repsGoal = 1000;  // repetitions a day; 0 lets the time goal count instead
  int32_t forgiveness = 0;
  std::map<std::string, int32_t> dailyActivity;  // day key -> seconds played
  std::map<std::string, int32_t> dailyReps;      // day key -> repetitions
  std::map<std::string, int32_t> dailySessions;  // day key -> sessions
  std::string clinician;
  std::string exerciseID;
  std::string workoutID;
  int64_t expiration = 0;  // Unix seconds; 0 means never
  std::string personalGoal;
  std::string comment;
  int64_t timeStamp = 0;
  int32_t totalPlayedTime = 0;
  int32_t totalReps = 0;
  int32_t totalSessions = 0;
  std::map<std::string, Score> highScores;  // difficulty -> best score of the running game
  std::string joint;
  std::string movement;
  std::string side;

  template <class S, class V>
  static void VisitFields(S& self, V& visit) {
    visit("client", self.client);
    visit("dailyGoal", self.dailyGoal);
    visit("repsGoal", self.repsGoal);
    visit("forgiveness", self.forgiveness);
    visit("clinician", self.clinician);
    visit("exerciseID", self.exerciseID);
    visit("workoutID", self.workoutID);
    visit("expiration", self.expiration);
    visit("personalGoal", self.personalGoal);
    visit("comment", self.comment);
    visit("timeStamp", self.timeStamp);
    visit("totalPlayedTime", self.totalPlayedTime);
    visit("totalReps", self.totalReps);
    visit("totalSessions", self.totalSessions);
    visit("joint", self.joint);
    visit("movement", self.movement);
    visit("side", self.side);
  }

  bool IsExpired() const;
  bool IsExpired(int64_t nowUnixSeconds) const;

  static Prescription CreateDefaultPrescription(const std::string& client, const std::string& clinician);
  static Prescription CreateDefaultPrescription(const std::string& client, const std::string& clinician,
                                                const DateTime& now);

  static std::string StringDate(const DateTime& date);

  int32_t GetRepsOnDay(const DateTime& day) const;
  int32_t GetTimeOnDay(const DateTime& day) const;
  int PercentageCompleteForDay(const DateTime& day) const;

  float GetTimeLeft() const;
  float GetTimeLeft(const DateTime& now) const;

  int GetTimeStreak() const;
  int GetTimeStreak(const DateTime& now) const;
  int GetRepsStreak() const;
  int GetRepsStreak(const DateTime& now) const;

  int64_t GetTotalTime() const;
  int64_t GetTotalReps() const;

  // Adds one session's result (newTime in seconds) to today's entries and the totals, and keeps
  // the score as the difficulty's best when it beats the stored one.
  void AddGameResult(int32_t newTime, int32_t newReps, const std::string& difficulty, int32_t score,
                     std::string& today, bool& isHighScore);
  void AddGameResult(int32_t newTime, int32_t newReps, const std::string& difficulty, int32_t score,
                     std::string& today, bool& isHighScore, const DateTime& now);

  int32_t GetHighScore(const std::string& difficulty) const;

  // The pictures of the prescription's workout and exercise, looked up in the catalogues (the
  // last entry with a key wins) and fetched through `source`. The callback gets the list once at
  // once and once more each time a picture arrives; the exercise picture named "noimage.jpg" is
  // asked for only when no picture is in the list yet.
  void GetImages(const std::vector<std::pair<std::string, Workout>>& workouts,
                 const std::vector<std::pair<std::string, Exercise>>& exercises, const PictureSource& source,
                 std::function<void(std::vector<Picture>)> callback) const;

 private:
  int Streak(const std::map<std::string, int32_t>& entries, const DateTime& now) const;
};

}  // namespace OrvelConnect
