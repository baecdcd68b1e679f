#pragma once
// A prescription with two weeks of results, for report tests: its database node (record,
// daily maps, high scores), the client's record, and ten play sessions with data files drawn
// from scripted movements. Some sessions are faulty on purpose: one has no uploaded file, one
// names a file that is missing from storage, one file holds the header only and one is cut
// short. Written either as an exported folder or to a server.

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ReportTestSupport.h"
#include "cloudcommon/TreePath.h"
#include "data/DateTime.h"
#include "report/SessionScript.h"

namespace reporttest {

struct SeedSession {
  std::string id;
  int daysBack = 0;
  int repetitions = 0;
  double rangeDegrees = 0.0;
  std::string objectName;  // "" when no file was uploaded
  bool storeFile = true;   // false: the record names a file that storage lacks
  std::string fileText;
  nlohmann::json record;
};

struct ProgressSeed {
  std::string clinician;
  std::string client = "client-ada";
  std::string key = "-PrscKnee0001";
  OrvelConnect::DateTime asOf{2026, 3, 15, 23, 59, 59, 0};
  nlohmann::json user;
  nlohmann::json prescription;  // the node: record, daily maps, high scores
  std::vector<SeedSession> sessions;
  std::string otherSessionId = "session-other-prescription";
  nlohmann::json otherSession;  // same client, another prescription: never in the report

  // Repetitions per day, from yesterday back: five days at or above the goal of 30, then 12.
  static constexpr int REPS_BACK[14] = {35, 30, 41, 33, 30, 12, 30, 30, 28, 45, 30, 31, 5, 30};
  static constexpr int REPS_TODAY = 10;
  static constexpr int EXPECTED_STREAK = 5;
};

inline std::string DayKey(const OrvelConnect::DateTime& asOf, int back) {
  return asOf.AddDays(-back).DayKey();
}

inline int64_t SecondsOn(const OrvelConnect::DateTime& asOf, int back, int hour) {
  OrvelConnect::DateTime day = asOf.AddDays(-back);
  day.hour = hour;
  day.minute = 30;
  day.second = 0;
  return OrvelConnect::UnixTime(day);
}

inline ProgressSeed MakeProgressSeed(const std::string& clinician) {
  ProgressSeed seed;
  seed.clinician = clinician;
  seed.user = {{"userType", "client"},
               {"firstName", "Ada"},
               {"lastName", "Lovelace"},
               {"userName", "ada"},
               {"email", ""},
               {"registeredBy", clinician},
               {"subscriptionExpiration", 4102444800LL},
               {"lastSignIn", 0},
               {"profilePhotoUrl", ""}};
  nlohmann::json node = {
      {"client", seed.client},
      {"dailyGoal", 5},
      {"repsGoal", 30},
      {"forgiveness", 10},
      {"clinician", clinician},
      {"exerciseID", "7"},
      {"workoutID", ""},
      {"expiration", 0},
      {"personalGoal", "Bend the left knee"},
      {"comment", "Keep the heel on the floor and move slowly. Ten more degrees by the end of the month."},
      {"timeStamp", SecondsOn(seed.asOf, 20, 9)},
      {"totalPlayedTime", 0},
      {"totalReps", 0},
      {"totalSessions", 0},
      {"joint", "Knee"},
      {"movement", "knee-flexion"},
      {"side", "Left"}};
  int totalReps = 0;
  int totalTime = 0;
  for (int back = 0; back <= 14; ++back) {
    int reps = back == 0 ? ProgressSeed::REPS_TODAY : ProgressSeed::REPS_BACK[back - 1];
    int seconds = 120 + 9 * reps;
    node["dailyReps"][DayKey(seed.asOf, back)] = reps;
    node["dailyActivity"][DayKey(seed.asOf, back)] = seconds;
    node["dailySessions"][DayKey(seed.asOf, back)] = 1;
    totalReps += reps;
    totalTime += seconds;
  }
  node["totalReps"] = totalReps;
  node["totalPlayedTime"] = totalTime;
  node["totalSessions"] = 15;
  node["highScores"]["com-orvelrehab-hoopshot"]["easy"] = {{"score", 120},
                                                           {"timeStamp", SecondsOn(seed.asOf, 12, 10)}};
  node["highScores"]["com-orvelrehab-hoopshot"]["medium"] = {{"score", 340},
                                                             {"timeStamp", SecondsOn(seed.asOf, 3, 10)}};
  seed.prescription = node;

  const int backs[] = {13, 11, 10, 8, 6, 5, 4, 3, 2, 1};
  for (int i = 0; i < 10; ++i) {
    SeedSession session;
    session.daysBack = backs[i];
    session.id = "session-" + std::to_string(i);
    session.repetitions = 4 + i % 5;
    session.rangeDegrees = 40 + 5 * i;
    session.objectName = "sessions/" + clinician + "/" + seed.client + "/file-" + std::to_string(i) + ".data";
    MovementScript script;
    script.repetitions = session.repetitions;
    script.rangeDegrees = session.rangeDegrees;
    session.fileText = QuaternionSessionText(script, 100 + i);
    if (backs[i] == 6) session.objectName = "";
    if (backs[i] == 5) session.storeFile = false;
    if (backs[i] == 4) {
      session.fileText = "\n" + SessionRecordJson(1, 2, 0, 0) + "\n" + PrescriptionRecordJson();
    }
    if (backs[i] == 3) session.fileText = session.fileText.substr(0, session.fileText.size() - 9);
    // The file's header names the client who played, as the app writes it.
    const std::string scriptClient = "\"client\":\"client-1\"";
    for (size_t at = session.fileText.find(scriptClient); at != std::string::npos;
         at = session.fileText.find(scriptClient)) {
      session.fileText.replace(at, scriptClient.size(), "\"client\":\"" + seed.client + "\"");
    }
    session.record = {{"timeStamp", SecondsOn(seed.asOf, backs[i], 10)},
                      {"prescriptionID", seed.key},
                      {"playedTime", 95 + i},
                      {"playedReps", session.repetitions},
                      {"difficulty", "medium"},
                      {"level", 1},
                      {"game", "com-orvelrehab-hoopshot"},
                      {"gameScore", 200 + i},
                      {"IPAddress", ""},
                      {"deviceMACAddresses", "ORVEL-A1 | ORVEL-B2"},
                      {"firmwareVersion", 12},
                      {"sensorType", 1},
                      {"rawDataURL", ""},
                      {"gameCompleted", true},
                      {"client", seed.client},
                      {"validSession", true},
                      {"ROM", session.rangeDegrees},
                      {"forgiveness", 10},
                      {"calibrationStatus", backs[i] == 4 ? 2 : 6}};
    seed.sessions.push_back(session);
  }
  seed.otherSession = seed.sessions[0].record;
  seed.otherSession["prescriptionID"] = "-PrscOther0002";
  return seed;
}

inline std::string DownloadAddress(const std::string& storageUrl, const std::string& objectName,
                                   const std::string& token) {
  return storageUrl + "/v0/b/orvel/o/" + cloudcommon::PercentEncodeSegment(objectName) +
         "?alt=media&token=" + token;
}

// Writes the seed as an exported folder: a whole-tree db.json holding the client and the
// prescription, the sessions as subtree files, and the data files under storage/. The last
// session is filed as one the client played on their own account.
inline void WriteSeedFolder(const ProgressSeed& seed, const std::filesystem::path& folder) {
  nlohmann::json tree;
  tree["users"][seed.client] = seed.user;
  tree["prescriptions"][seed.client][seed.key] = seed.prescription;
  tree["games"]["com-orvelrehab-hoopshot"] = {{"gameName", "Hoop Shot"}, {"developer", "Orvel"}};
  WriteFile(folder / "db.json", tree.dump(1));
  nlohmann::json sessions;
  nlohmann::json playedByClient;
  for (size_t i = 0; i < seed.sessions.size(); ++i) {
    const SeedSession& session = seed.sessions[i];
    bool ownAccount = i + 1 == seed.sessions.size();
    std::string objectName = ownAccount ? "sessions/" + seed.client + "/own-file.data" : session.objectName;
    nlohmann::json record = session.record;
    if (!session.objectName.empty()) {
      record["rawDataURL"] = DownloadAddress("http://127.0.0.1:8642/storage", objectName, "t0k3n");
      if (session.storeFile) WriteFile(folder / "storage" / objectName, session.fileText);
    }
    (ownAccount ? playedByClient : sessions)[session.id] = record;
  }
  sessions[seed.otherSessionId] = seed.otherSession;
  WriteFile(folder / "db" / "sessions" / seed.clinician / (seed.client + ".json"), sessions.dump(1));
  WriteFile(folder / "db" / "sessions" / seed.client / (seed.key + ".json"), playedByClient.dump(1));
}

}  // namespace reporttest
