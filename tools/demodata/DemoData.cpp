#include "tools/demodata/DemoData.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "cloudcommon/AsciiText.h"
#include "data/Client.h"
#include "data/FirebaseConnect.h"
#include "data/RecordJson.h"
#include "data/User.h"
#include "platform/cloud/CloudApp.h"
#include "platform/cloud/CloudAuth.h"

namespace demodata {
namespace {

using cloudcommon::AsciiLower;
using OrvelConnect::DateTime;
using OrvelConnect::FirebaseConnect;
using OrvelConnect::PlaySession;
using OrvelConnect::Prescription;

// The sensors of the simulated player, as a real round would record them.
constexpr const char* DEVICE_NAMES = "orvel-3F2A | orvel-81C4";
constexpr int FIRMWARE_VERSION = 6;
constexpr int SENSOR_TYPE = 0;
constexpr int CALIBRATION_STATUS = 6;  // both sensors fully calibrated (3 + 3)
// The range of motion two weeks ago and today (degrees), from a start at 10°.
constexpr float FIRST_ROM = 62.0f;
constexpr float LAST_ROM = 80.0f;
constexpr float START_ANGLE = 10.0f;
// Balls of a round before any extra ones.
constexpr int ROUND_BALLS = 10;
constexpr const char* SIDE_INSTANCE = "demo-client-check";

// One value handed over from a cloud worker thread.
template <class T>
class Slot {
 public:
  // May be called more than once, from several callbacks. A later value is dropped, so what a
  // waiter has already seen cannot change.
  void Put(T value) {
    {
      std::lock_guard lock(mMutex);
      if (mValue) return;  // the first answer counts
      mValue = std::move(value);
    }
    // Notifies after the lock is released, so the woken thread does not run straight into a held
    // mutex.
    mArrived.notify_all();
  }
  // Gives a copy of the value, or nullopt when none came within the limit. The value stays in the
  // slot, so waiting again returns it at once.
  std::optional<T> Wait(std::chrono::seconds limit) {
    std::unique_lock lock(mMutex);
    // The predicate is tested before sleeping, so a Put that ran before Wait is not missed, and a
    // spurious wake-up goes back to sleep. The returned bool is not needed: after a timeout mValue
    // is simply still empty.
    mArrived.wait_for(lock, limit, [this] { return mValue.has_value(); });
    return mValue;
  }

 private:
  // Guards mValue, which the cloud callback and the waiting thread both touch.
  std::mutex mMutex;
  std::condition_variable mArrived;
  std::optional<T> mValue;
};

// Waits until the instance's write queue has delivered (or refused) every write.
bool Flush(const std::string& instance, std::chrono::seconds limit) {
  // Holding the shared pointer keeps the instance alive while its queue is polled. An unknown
  // instance name counts as failure.
  std::shared_ptr<platform::CloudApp> app = platform::CloudApp::Find(instance);
  if (!app) return false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The deadline is looked at only while something is pending, so a queue that has just emptied
  // gives true even if time is up. True means that nothing is left to send, not that the server
  // accepted it; MakeDemoClient reads the records back to learn that.
  while (app->Writes().Pending() != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A database write through the gateway's default instance, waited for.
bool Write(const platform::DatabaseReference& at, const std::string& rawJson, std::chrono::seconds limit,
           std::string& error) {
  // The callback shares ownership of the slot. If Wait gives up first and this function returns, a
  // late answer still has a live object to write into.
  auto done = std::make_shared<Slot<platform::CloudError>>();
  at.SetRawJsonValueAsync(rawJson, [done](const platform::CloudError& e) { done->Put(e); });
  std::optional<platform::CloudError> outcome = done->Wait(limit);
  if (!outcome) {
    error = "no answer writing " + at.Path();
    return false;
  }
  if (!outcome->ok()) {
    error = "writing " + at.Path() + " failed: " + outcome->message;
    return false;
  }
  return true;
}

std::optional<platform::DataSnapshot> Read(FirebaseConnect& gateway, const std::string& path,
                                           std::chrono::seconds limit, std::string& error) {
  auto done = std::make_shared<Slot<std::optional<platform::DataSnapshot>>>();
  gateway.GetValue(path,
                   [done](int32_t, FirebaseConnect::Snapshot snapshot) { done->Put(std::move(snapshot)); });
  std::optional<std::optional<platform::DataSnapshot>> outcome = done->Wait(limit);
  if (!outcome || !*outcome) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  return **outcome;
}

// The uid of an existing client account, learnt by signing in to it on an instance of its own
// (the clinician stays signed in on the gateway's).
std::optional<std::string> ExistingClientUid(const platform::CloudConfig& cloud, const std::string& email,
                                             std::chrono::seconds limit) {
  std::shared_ptr<platform::CloudApp> side = platform::CloudApp::GetInstance(SIDE_INSTANCE, cloud);
  auto done = std::make_shared<Slot<std::string>>();
  side->Auth().SignInWithEmailAndPasswordAsync(
      email, cloud.clientAccountPassword,
      [done](const platform::CloudError& error, std::optional<platform::CloudUser> user) {
        // A refused sign-in is handed over as an empty uid, so the waiter wakes at once instead of
        // sitting out the whole limit.
        done->Put(error.ok() && user ? user->uid : std::string());
      });
  std::optional<std::string> uid = done->Wait(limit);
  // Sign out, drop the local reference, then dispose by name: this way the function no longer
  // holds the instance when it is disposed. It happens before the uid is checked, so the failing
  // paths clean up too.
  side->Auth().SignOut();
  side.reset();
  platform::CloudApp::Dispose(SIDE_INSTANCE);
  if (!uid || uid->empty()) return std::nullopt;
  return uid;
}

// A round's start: its day and time of day, or for today a time before `now` that leaves room
// for the rounds after it.
DateTime RoundStart(const PlannedRound& round, const DateTime& now, int laterRoundsToday) {
  // Earlier days take the planned hour and minute. Seconds and milliseconds are cleared so that
  // the result does not depend on when the tool runs.
  if (round.daysAgo > 0) {
    DateTime day = now.AddDays(-round.daysAgo);
    day.hour = round.hour;
    day.minute = round.minute;
    day.second = 0;
    day.millisecond = 0;
    return day;
  }
  DateTime midnight = now;
  midnight.hour = midnight.minute = midnight.second = midnight.millisecond = 0;
  // Each round of today gets a 20-minute slot counted back from now, and its own length comes off
  // as well. With now at 15:00:00, a last round of 150 s starts at 14:37:30 and ends at 14:40:00;
  // a round with one more after it would end at 14:20:00.
  const int64_t wanted = OrvelConnect::UnixTime(now) - 60 * 20 * (laterRoundsToday + 1) - round.seconds;
  // Soon after midnight the wanted time falls on yesterday, which would count the round for the
  // wrong day. The start is therefore never earlier than 00:01:00 today.
  return DateTime::FromUnixSeconds(std::max(wanted, OrvelConnect::UnixTime(midnight) + 60));
}

// Map equality needs the same days as well as the same counts: a day stored with 0 on one side and
// absent on the other is a difference.
bool SameDayCounts(const std::map<std::string, int32_t>& a, const std::map<std::string, int32_t>& b) {
  return a == b;
}

// Whether what the loader read back is what was written.
std::string Mismatch(const Prescription& written, const Prescription& read) {
  if (read.totalPlayedTime != written.totalPlayedTime || read.totalReps != written.totalReps ||
      read.totalSessions != written.totalSessions)
    return "its totals";
  if (!SameDayCounts(read.dailyActivity, written.dailyActivity) ||
      !SameDayCounts(read.dailyReps, written.dailyReps) ||
      !SameDayCounts(read.dailySessions, written.dailySessions))
    return "its day counts";
  for (const auto& [difficulty, score] : written.highScores) {
    if (read.GetHighScore(difficulty) != score.score) return "its best " + difficulty + " score";
  }
  if (read.personalGoal != written.personalGoal || read.exerciseID != written.exerciseID) return "its goal";
  return "";
}

// The fewest goals that earn the balls beyond the first ten of a round of `reps` shots: a streak
// of k goals earns 1 + 2 + ... + (k - 1) extra balls.
int FewestGoalsFor(int reps) {
  int goals = 0;
  while (goals * (goals - 1) / 2 < reps - ROUND_BALLS) ++goals;
  return goals;
}

PlannedRound Round(int daysAgo, int hour, int minute, int seconds, int reps, const char* difficulty) {
  // The client gets better over the fortnight: more of the shots are goals (fewer on the harder
  // difficulties), and the knee or elbow moves further; both vary a little from day to day.
  const std::string level(difficulty);
  const double penalty = level == "hard" ? 0.10 : level == "medium" ? 0.05 : 0.0;
  const double rate = 0.35 + 0.015 * (13 - daysAgo) - penalty + 0.03 * ((daysAgo * 5) % 3 - 1);
  const int goals =
      std::clamp(std::max(FewestGoalsFor(reps), static_cast<int>(std::lround(reps * rate))), 0, reps);
  const float rom = FIRST_ROM + (LAST_ROM - FIRST_ROM) * static_cast<float>(13 - daysAgo) / 13.0f +
                    static_cast<float>((daysAgo * 7) % 5 - 2);
  return {daysAgo, hour, minute, seconds, reps, difficulty, goals, rom};
}

}  // namespace

// Both loops count down from 13 days ago and append today last, with the morning round before the
// evening one. MakeDemoClient replays the rounds in this order to build up the running totals, so
// it must stay oldest first.
std::vector<PlannedPrescription> DemoPlan() {
  std::vector<PlannedPrescription> plan(2);

  // Left knee flexion, 30 repetitions a day: two rounds on most days; the 5th day back is left
  // out, so the streak is the last four days.
  Prescription& knee = plan[0].prescription;
  knee.joint = "Knee";
  knee.side = "Left";
  knee.exerciseID = "32";  // knee extension and flexion, left side
  // Each plan sets one goal and leaves the other at 0: repetitions here, minutes for the elbow.
  knee.dailyGoal = 0;
  knee.repsGoal = 30;
  knee.forgiveness = 10;
  knee.personalGoal = "Knee bends for the stairs";
  for (int day = 13; day >= 1; --day) {
    if (day == 5) continue;
    std::vector<PlannedRound>& rounds = plan[0].rounds;
    if (day == 12) {
      rounds.push_back(Round(day, 9, 40, 130, 22, "easy"));  // 73 %
    } else if (day == 9) {
      rounds.push_back(Round(day, 18, 5, 110, 18, "easy"));  // 60 %
    } else {
      // Together the two rounds give 16 + 15 = 31 repetitions, just over the goal of 30, so these
      // days count as reached.
      rounds.push_back(Round(day, 9, 30, 95, 16, "easy"));
      // Day 12 is handled above, so the hard rounds fall on days 8 and 4.
      rounds.push_back(Round(day, 17, 45, 92, 15, day % 4 == 0 ? "hard" : "medium"));
    }
  }
  // Hour and minute are placeholders: RoundStart ignores them for today and works back from now.
  // 12 of 30 repetitions make the 40 %.
  plan[0].rounds.push_back(Round(0, 0, 0, 80, 12, "easy"));  // today: 40 %

  // Right elbow flexion, 5 minutes a day: the 3rd day back is left out (streak of two).
  Prescription& elbow = plan[1].prescription;
  elbow.joint = "Elbow";
  elbow.side = "Right";
  elbow.exerciseID = "1";  // elbow extension and flexion, right side
  elbow.dailyGoal = 5;
  elbow.repsGoal = 0;
  elbow.forgiveness = 0;
  elbow.personalGoal = "Elbow warm-up, 5 minutes a day";
  for (int day = 13; day >= 1; --day) {
    if (day == 3) continue;
    std::vector<PlannedRound>& rounds = plan[1].rounds;
    if (day == 10) {
      rounds.push_back(Round(day, 11, 0, 200, 17, "easy"));  // 3 of 5 minutes
    } else if (day == 6) {
      rounds.push_back(Round(day, 11, 15, 250, 21, "medium"));  // 4 of 5 minutes
    } else {
      // The pair adds up to 160 + 150 = 310 s, just over the 300 s that five minutes need.
      // Shortening either round by more than 10 s would miss the goal.
      rounds.push_back(Round(day, 11, 10, 160, 14, day % 3 == 0 ? "medium" : "easy"));
      rounds.push_back(Round(day, 19, 20, 150, 13, day % 5 == 0 ? "hard" : "easy"));
    }
  }
  plan[1].rounds.push_back(Round(0, 0, 0, 150, 12, "medium"));  // today: 2 of 5 minutes
  return plan;
}

void AddRoundData(PlaySession& session, int seconds, int reps, float rom) {
  constexpr double pi = 3.14159265358979323846;
  const double low = START_ANGLE * pi / 180.0;
  const double high = (START_ANGLE + rom) * pi / 180.0;
  const double period = reps > 0 ? static_cast<double>(seconds) / reps : 0.0;
  const int samples = seconds * 10;
  for (int i = 0; i < samples; ++i) {
    const double t = i * 0.1;
    const double phase = period > 0.0 ? (1.0 - std::cos(2.0 * pi * t / period)) / 2.0 : 0.0;
    const double angle = low + (high - low) * phase;
    // The second sensor turns about the first one's x axis; the first stays level.
    session.AddDataValues(static_cast<float>(t), 0.0f, 0.0f, 0.0f, 1.0f,
                          static_cast<float>(std::sin(angle / 2.0)), 0.0f, 0.0f,
                          static_cast<float>(std::cos(angle / 2.0)), 3, 3);
  }
}

namespace {

// The steps of making the demo client, one method each; a step answers "" or what failed, and
// the first failure ends the run.
class DemoClientMaker {
 public:
  explicit DemoClientMaker(const DemoOptions& options)
      : mOptions(options), mCloud(options.cloud), mLimit(options.timeout) {
    mResult.username = AsciiLower(options.username);
    mResult.clientName = options.firstName + " " + options.lastName;
    mGateway = std::make_unique<FirebaseConnect>(mCloud);
    mGateway->debugMode = false;
    mGateway->signInCallback = [signIn = mSignIn] { signIn->Put(0); };
    mGateway->signInFailCallback = [signIn = mSignIn](OrvelConnect::SignInFaults fault) {
      signIn->Put(1 + static_cast<int>(fault));
    };
  }

  std::string SignInClinician();
  std::string ReadClinicianRecord();
  std::string RegisterClient();
  std::string RemoveOldRecords();
  std::string WriteHistory(const std::vector<PlannedPrescription>& plan);
  std::string CheckPrescriptionsReadBack();
  std::string CheckSessionRecords();

  // Signs the clinician out and closes the gateway.
  DemoResult Finish(std::string error) {
    mResult.error = std::move(error);
    mResult.ok = mResult.error.empty();
    if (mGateway->auth != nullptr && !mGateway->userId().empty()) mGateway->SignOut();
    mGateway.reset();
    return mResult;
  }

 private:
  // A client account made by an earlier, cut-short attempt gets its records again.
  std::string RemakeClientRecords(const std::string& uid, const std::string& email);
  // Writes one planned prescription and plays its rounds into it; `key` is the new record's.
  std::string WritePrescription(const PlannedPrescription& planned, const DateTime& created, std::string& key,
                                Prescription& prsc);
  PlaySession RoundSession(const PlannedRound& round, const DateTime& start, const std::string& key,
                           const Prescription& prsc) const;

  const DemoOptions& mOptions;
  const platform::CloudConfig& mCloud;
  const std::chrono::seconds mLimit;
  DemoResult mResult;
  // The gateway's completions report into these, also after the gateway is gone.
  std::shared_ptr<Slot<int>> mSignIn = std::make_shared<Slot<int>>();
  std::unique_ptr<FirebaseConnect> mGateway;
  std::string mClinicianUid;
  OrvelConnect::User mClinician;
  std::vector<std::pair<std::string, Prescription>> mWritten;
  int mRounds = 0;
};

std::string DemoClientMaker::SignInClinician() {
  mGateway->SignIn(mOptions.clinicianEmail, mOptions.clinicianPassword);
  std::optional<int> signedIn = mSignIn->Wait(mLimit);
  if (!signedIn) return "no answer from the server at " + mCloud.authUrl;
  if (*signedIn == 1 + static_cast<int>(OrvelConnect::SignInFaults::WRONG_DETAILS))
    return "the clinician's e-mail or password is wrong";
  if (*signedIn != 0)
    return "the clinician could not sign in at " + mCloud.authUrl + " (is orvel-cloud running there?)";
  mClinicianUid = mGateway->userId();
  mGateway->clinician(true);
  return "";
}

std::string DemoClientMaker::ReadClinicianRecord() {
  auto record = std::make_shared<Slot<OrvelConnect::User>>();
  mGateway->LoadUser(mClinicianUid, [record](OrvelConnect::User user) { record->Put(std::move(user)); });
  std::optional<OrvelConnect::User> clinician = record->Wait(mLimit);
  if (!clinician) return "cannot read the clinician's user record";
  if (clinician->userType != "clinician") return mOptions.clinicianEmail + " is not a clinician account";
  mClinician = std::move(*clinician);
  return "";
}

// Registration as the client list's form does it.
std::string DemoClientMaker::RegisterClient() {
  auto registered = std::make_shared<Slot<std::pair<std::string, std::string>>>();
  auto registrationError = std::make_shared<Slot<std::string>>();
  mGateway->AddNewClient(
      mResult.username, mOptions.firstName, mOptions.lastName, mOptions.age,
      mClinician.subscriptionExpiration,
      [registered](std::string uid, std::string key, Prescription) {
        registered->Put({uid, key});
      },
      [registrationError, registered](std::string message) {
        registrationError->Put(message);
        registered->Put({});
      });
  std::optional<std::pair<std::string, std::string>> made = registered->Wait(mLimit);
  if (!made) return "no answer registering the client";
  if (!made->first.empty()) {
    mResult.clientUid = made->first;
  } else {
    // The account exists already (an earlier attempt was cut short): make its records again.
    const std::string email = mResult.username + "@" + mCloud.clientEmailDomain;
    std::optional<std::string> uid = ExistingClientUid(mCloud, email, mLimit);
    if (!uid) return "registering the client failed: " + registrationError->Wait(mLimit).value_or("");
    mResult.clientUid = *uid;
    mResult.remade = true;
    if (std::string error = RemakeClientRecords(*uid, email); !error.empty()) return error;
  }
  if (!Flush(platform::CloudApp::DEFAULT_NAME, mLimit)) return "the registration's writes were not delivered";
  return "";
}

std::string DemoClientMaker::RemakeClientRecords(const std::string& uid, const std::string& email) {
  std::string error;
  if (!Write(mGateway->reference.Child("clinicians/" + mClinicianUid + "/clients/" + uid),
             nlohmann::json(mResult.clientName).dump(), mLimit, error))
    return error;
  OrvelConnect::User user;
  user.email = email;
  user.userName = mResult.username;
  user.firstName = mOptions.firstName;
  user.lastName = mOptions.lastName;
  user.registeredBy = mClinicianUid;
  user.subscriptionExpiration = mClinician.subscriptionExpiration;
  user.userType = "client";
  user.lastSignIn = OrvelConnect::UnixTimeNow();
  user.profilePhotoUrl = mCloud.defaultProfilePhotoUrl;
  if (!Write(mGateway->reference.Child("users/" + uid), OrvelConnect::RecordToJsonText(user), mLimit, error))
    return error;
  OrvelConnect::Client client;
  client.firstName = mOptions.firstName;
  client.lastName = mOptions.lastName;
  client.dob = DateTime::Now().AddYears(-mOptions.age).DateText();
  client.clinician = mClinicianUid;
  if (!Write(mGateway->reference.Child("clients/" + uid), OrvelConnect::RecordToJsonText(client), mLimit,
             error))
    return error;
  return "";
}

// Only the planned prescriptions and their sessions stay: the registration's default
// prescription and anything an earlier attempt left go.
std::string DemoClientMaker::RemoveOldRecords() {
  const std::string& uid = mResult.clientUid;
  std::string error;
  std::optional<platform::DataSnapshot> old = Read(*mGateway, "prescriptions/" + uid, mLimit, error);
  if (!old) return error;
  for (const platform::DataSnapshot& child : old->Children()) mGateway->DeletePrescription(uid, child.Key());
  mGateway->reference.Child("sessions/" + mClinicianUid + "/" + uid).RemoveValueAsync();
  if (!Flush(platform::CloudApp::DEFAULT_NAME, mLimit)) return "old records were not removed";
  return "";
}

// The prescriptions, made two weeks ago, and their rounds in the order they were played.
std::string DemoClientMaker::WriteHistory(const std::vector<PlannedPrescription>& plan) {
  DateTime created = mOptions.now.AddDays(-14);
  created.hour = 9;
  created.minute = created.second = created.millisecond = 0;
  for (const PlannedPrescription& planned : plan) {
    std::string key;
    Prescription prsc;
    if (std::string error = WritePrescription(planned, created, key, prsc); !error.empty()) return error;
    mWritten.emplace_back(key, prsc);
  }
  if (!Flush(platform::CloudApp::DEFAULT_NAME, mLimit * 2)) return "the history's writes were not delivered";
  return "";
}

std::string DemoClientMaker::WritePrescription(const PlannedPrescription& planned, const DateTime& created,
                                               std::string& key, Prescription& prsc) {
  prsc = planned.prescription;
  prsc.timeStamp = OrvelConnect::UnixTime(created);
  prsc.client = mResult.clientUid;
  prsc.clinician = mClinicianUid;
  prsc.expiration = OrvelConnect::UnixTime(created.AddYears(100));
  prsc.totalPlayedTime = 0;
  prsc.totalReps = 0;
  mGateway->AddNewPrescription(prsc, [&key](std::string made) { key = std::move(made); });
  if (key.empty()) return "no key for a new prescription";

  int todayLeft = static_cast<int>(std::count_if(planned.rounds.begin(), planned.rounds.end(),
                                                 [](const PlannedRound& r) { return r.daysAgo == 0; }));
  for (const PlannedRound& round : planned.rounds) {
    if (round.daysAgo == 0) --todayLeft;
    const DateTime start = RoundStart(round, mOptions.now, todayLeft);
    const DateTime end = DateTime::FromUnixSeconds(OrvelConnect::UnixTime(start) + round.seconds);
    PlaySession session = RoundSession(round, start, key, prsc);
    // What the account manager does with a finished round, at the round's own time.
    std::string today;
    bool isHighScore = false;
    prsc.AddGameResult(round.seconds, round.reps, round.difficulty, round.score, today, isHighScore, end);
    session.playedTime = round.seconds;
    session.playedReps = round.reps;
    session.gameScore = round.score;
    mGateway->AddGameResult(prsc, key, today, isHighScore, round.difficulty, mOptions.gameName, session);
    ++mRounds;
  }
  return "";
}

// The session a finished round records, with its sensor data.
PlaySession DemoClientMaker::RoundSession(const PlannedRound& round, const DateTime& start,
                                          const std::string& key, const Prescription& prsc) const {
  PlaySession session;
  session.timeStamp = OrvelConnect::UnixTime(start);
  session.prescriptionID = key;
  session.deviceMACAddresses = DEVICE_NAMES;
  session.firmwareVersion = FIRMWARE_VERSION;
  session.sensorType = SENSOR_TYPE;
  session.client = mResult.clientUid;
  session.ROM = round.rom;
  session.forgiveness = prsc.forgiveness;
  session.calibrationStatus = CALIBRATION_STATUS;
  session.game = mOptions.gameName;
  session.difficulty = round.difficulty;
  AddRoundData(session, round.seconds, round.reps, round.rom);
  session.gameCompleted = true;
  return session;
}

// Read back through the app's own loader and compared with what was written.
std::string DemoClientMaker::CheckPrescriptionsReadBack() {
  auto readBack = std::make_shared<Slot<std::vector<std::pair<std::string, Prescription>>>>();
  mGateway->LoadPrescriptions(
      mResult.clientUid, mOptions.gameName,
      [readBack](std::vector<std::pair<std::string, Prescription>> list) { readBack->Put(std::move(list)); });
  std::optional<std::vector<std::pair<std::string, Prescription>>> loaded = readBack->Wait(mLimit);
  if (!loaded) return "cannot read the client's prescriptions back";
  if (loaded->size() != mWritten.size())
    return "read back " + std::to_string(loaded->size()) + " prescriptions, wrote " +
           std::to_string(mWritten.size());
  for (const auto& [key, prsc] : mWritten) {
    auto it = std::find_if(loaded->begin(), loaded->end(),
                           [&name = key](const auto& entry) { return entry.first == name; });
    if (it == loaded->end()) return "prescription " + key + " was not read back";
    if (std::string what = Mismatch(prsc, it->second); !what.empty())
      return "prescription " + key + " was read back with other " + what;
  }
  mResult.prescriptions = *loaded;
  return "";
}

// Every round has its session record with the address of its data file.
std::string DemoClientMaker::CheckSessionRecords() {
  std::string error;
  std::optional<platform::DataSnapshot> sessions =
      Read(*mGateway, "sessions/" + mClinicianUid + "/" + mResult.clientUid, mLimit, error);
  if (!sessions) return error;
  for (const platform::DataSnapshot& record : sessions->Children()) {
    if (record.Child("rawDataURL").Value().is_string() &&
        !record.Child("rawDataURL").Value().get<std::string>().empty())
      ++mResult.sessionRecords;
  }
  if (mResult.sessionRecords != mRounds)
    return std::to_string(mResult.sessionRecords) + " of " + std::to_string(mRounds) +
           " session records with their data file were stored";
  return "";
}

}  // namespace

DemoResult MakeDemoClient(const DemoOptions& options, const std::vector<PlannedPrescription>& plan) {
  DemoClientMaker maker(options);
  std::string error = maker.SignInClinician();
  if (error.empty()) error = maker.ReadClinicianRecord();
  if (error.empty()) error = maker.RegisterClient();
  if (error.empty()) error = maker.RemoveOldRecords();
  if (error.empty()) error = maker.WriteHistory(plan);
  if (error.empty()) error = maker.CheckPrescriptionsReadBack();
  if (error.empty()) error = maker.CheckSessionRecords();
  return maker.Finish(std::move(error));
}

}  // namespace demodata
