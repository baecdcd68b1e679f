#pragma once
// The demo client: a client of a clinician, registered the way the app registers one, with two
// prescriptions and two weeks of played history (game results, totals, day counts, best scores
// and session files), written through the app's own records and cloud gateway as if the
// clinician had played those sessions on those days. Made again from scratch when the account
// already exists (a first attempt that was interrupted), so it can be run until it succeeds.
// Blocking calls; run on one thread, with no engine needed.

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data/DateTime.h"
#include "data/PlaySession.h"
#include "data/Prescription.h"
#include "platform/cloud/CloudConfig.h"

namespace demodata {

// One planned round of the game on a prescription.
struct PlannedRound {
  int daysAgo = 0;  // 0 is today
  int hour = 10;    // local time of day it was played (today's rounds are placed before now)
  int minute = 0;
  int seconds = 0;  // time played
  int reps = 0;
  std::string difficulty;  // "easy", "medium" or "hard"
  int score = 0;           // goals, as the game counts them
  float rom = 0.0f;        // range of motion in degrees between the round's start and end
};

// A prescription of the demo client and the rounds played on it.
struct PlannedPrescription {
  OrvelConnect::Prescription prescription;  // as the goal page hands it over (no stamps yet)
  std::vector<PlannedRound> rounds;         // oldest first
};

// The demo client's two prescriptions: left knee flexion with a repetition goal and right elbow
// flexion with a time goal, each played on most of the last 14 days with one day left out, on
// some days short of the goal, and today partly done.
std::vector<PlannedPrescription> DemoPlan();

struct DemoOptions {
  // Where the cloud is, the client-account settings (e-mail domain, the client password) and the
  // data folder of the cloud client's write queue (a folder of its own, not the app's).
  platform::CloudConfig cloud;
  // The running game's id, under which the best scores are kept.
  std::string gameName;
  std::string clinicianEmail;
  std::string clinicianPassword;
  std::string username = "robin.demo";
  std::string firstName = "Robin";
  std::string lastName = "Example";
  int age = 54;
  // The moment that counts as now: today's rounds are placed before it.
  OrvelConnect::DateTime now = OrvelConnect::DateTime::Now();
  // Bound on each exchange with the server (and on delivering all writes at the end).
  std::chrono::seconds timeout{60};
};

struct DemoResult {
  bool ok = false;
  std::string error;  // what failed, when not ok
  std::string clientUid;
  std::string clientName;  // first and last name
  std::string username;
  // The account existed already and its records were made again.
  bool remade = false;
  // The prescriptions as read back from the cloud after all writes were delivered.
  std::vector<std::pair<std::string, OrvelConnect::Prescription>> prescriptions;
  int sessionRecords = 0;  // session records found under the clinician's sessions for the client
};

// Signs in as the clinician, registers (or remakes) the demo client, writes the plan's history
// and reads it back. Leaves every cloud instance it made disposed.
DemoResult MakeDemoClient(const DemoOptions& options,
                          const std::vector<PlannedPrescription>& plan = DemoPlan());

// Synthetic sensor data of one round for its session file: a joint swinging between 10° and
// 10° + `rom` about one axis, once per repetition, sampled every 0.1 s as the session recorder does.
void AddRoundData(OrvelConnect::PlaySession& session, int seconds, int reps, float rom);

}  // namespace demodata
