// The built app (`orvel --demo --headless`, simulated sensors) against real orvel-cloud servers on
// loopback, killed with SIGKILL at random moments: while the round is played, right after it, while
// it is delivered; with its backend up, down, or held still (SIGSTOP). Then it is started again in
// the same data folder and runs to its end, which includes delivering what waited. The backend is
// checked after every trial: every round the app had on disk (a journal with at least two seconds
// played, or a queued round) is there with its data file; every prescription's totals, today's
// counts and session count equal the sum over its stored rounds (nothing lost, nothing counted
// twice); a round sent from its journal has the time, repetitions and score the journal held; each
// best score is the best of its rounds; and the app's queue and journals are empty. Trials run on a
// few lanes at once, each with its own backend, so that stopping one backend holds up only its own
// trials. A second test sends SIGTERM mid-round instead: the round must end the normal way.

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "data/RoundJournal.h"
#include "support/OrvelAppProcess.h"
#include "support/OrvelCloudServer.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using orveltest::OrvelCloudServer;

constexpr const char* CLINICIAN = "kill.clinician@orvel.local";
constexpr const char* PASSWORD = "kill-pass-4711";
constexpr auto RUN_LIMIT = std::chrono::seconds(120);

// Lanes of trials at once, each with its own backend and data folders: half the cores the test
// may use, from 3 (a trial mostly waits on its app and backend) to 8. ORVEL_KILL_LANES overrides.
int Lanes() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 2;
  return std::clamp(usable / 2, 3, 8);
}

int Setting(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

// One run of the app in a folder of its own (its data folder stays between runs).
class App : public orveltest::OrvelAppProcess {
 public:
  App(const OrvelCloudServer& server, const fs::path& folder, int run)
      : OrvelAppProcess(server.baseUrl(), folder, CLINICIAN, PASSWORD, std::to_string(run), RUN_LIMIT) {
    // A player who keeps the moving figure off: the round and its results are the same, and the
    // app does not draw the figure's picture at every frame (about half of its processor time
    // in a headless run), so that the trials take less of a small machine.
    WriteSettings({{"int", {{"RobotMirrorEnabled", 0}}}});
  }
};

// Round keys the app's queue holds, and the number of its rows.
std::pair<std::set<std::string>, int64_t> QueuedRounds(const fs::path& dataFolder) {
  std::set<std::string> keys;
  int64_t rows = 0;
  const fs::path file = dataFolder / "cloud-writes-default.sqlite";
  if (!fs::exists(file)) return {keys, rows};
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT roundKey FROM writes", -1, &select, nullptr) == SQLITE_OK) {
      while (sqlite3_step(select) == SQLITE_ROW) {
        ++rows;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
        if (text != nullptr && *text != '\0') keys.insert(text);
      }
    }
    sqlite3_finalize(select);
  }
  sqlite3_close(db);
  return {keys, rows};
}

struct Trial {
  int index = 0;
  enum Moment { MID_ROUND, AFTER_ROUND, DURING_DELIVERY } moment = MID_ROUND;
  enum Backend { UP, DOWN, STOPPED } backend = UP;
  int delayMs = 0;
};

std::string Describe(const Trial& trial) {
  static const char* moments[] = {"mid-round", "right after the round", "during delivery"};
  static const char* backends[] = {"backend up", "backend down", "backend SIGSTOPped"};
  return "trial " + std::to_string(trial.index) + " (" + moments[trial.moment] + ", " +
         backends[trial.backend] + ", " + std::to_string(trial.delayMs) + " ms)";
}

class Lane {
 public:
  explicit Lane(int index) : index_(index) {}

  bool Start(std::string* why) {
    return server_.Start(why) && server_.Seed() &&
           server_.CreateClinician(CLINICIAN, PASSWORD, "Kill", "Test");
  }

  void Run(const Trial& trial) {
    const std::string what = Describe(trial);
    const fs::path folder = fs::path(server_.appDataDir()) / ("trial-" + std::to_string(trial.index));
    {
      App app(server_, folder, 0);
      ASSERT_TRUE(app.Start()) << what;
      const char* trigger = trial.moment == Trial::MID_ROUND ? "The round starts" : "Ball 10 of 10 shot";
      ASSERT_TRUE(app.WaitForLine(trigger)) << what << "\n" << app.Diagnostics();
      if (trial.backend == Trial::DOWN) server_.Stop();
      if (trial.backend == Trial::STOPPED) server_.Pause();
      std::this_thread::sleep_for(std::chrono::milliseconds(trial.delayMs));  // the random moment
      app.Kill();
    }
    const std::map<std::string, std::optional<Played>> mustArrive = OnDisk(folder / "data");
    if (trial.backend == Trial::STOPPED) server_.Resume();
    if (!server_.running()) {
      std::string why;
      ASSERT_TRUE(server_.Start(&why)) << what << ": " << why;
    }
    Deliver(what, folder);
    CheckBackend(what, mustArrive);
  }

  // SIGTERM alone, mid-round: the round ends the normal way (its recorder stops it as the app
  // quits), is stored in the queue and no journal is left; started again, the app delivers it as
  // a round like any other, not as one cut short.
  void RunTerminated(int index) {
    const std::string what = "SIGTERM mid-round (" + std::to_string(index) + ")";
    const fs::path folder = fs::path(server_.appDataDir()) / ("terminated-" + std::to_string(index));
    {
      App app(server_, folder, 0);
      ASSERT_TRUE(app.Start()) << what;
      ASSERT_TRUE(app.WaitForLine("Ball 3 of 10 shot")) << what << "\n" << app.Diagnostics();
      ASSERT_TRUE(app.Signal(SIGTERM));
      const int exitCode = app.Wait();
      EXPECT_GE(exitCode, 0) << what << ": the app ends within its limit\n" << app.Diagnostics();
      EXPECT_LT(exitCode, 128) << what << ": the app ends by itself, not by the signal\n"
                               << app.Diagnostics();
    }
    const fs::path data = folder / "data";
    EXPECT_TRUE(OrvelConnect::RoundJournal::ReadAll((data / "rounds").string()).empty())
        << what << ": the round ended the normal way, so its journal went";
    const std::set<std::string> queued = QueuedRounds(data).first;
    Deliver(what, folder);
    std::map<std::string, std::optional<Played>> mustArrive;
    for (const std::string& key : queued) mustArrive[key] = std::nullopt;
    CheckBackend(what, mustArrive);
    const json sessions = Node("sessions/" + Clinician());
    int terminated = 0;
    for (auto& [client, records] : sessions.items()) {
      for (auto& [key, record] : records.items()) {
        EXPECT_FALSE(record.contains("interrupted")) << what << ": " << record.dump();
        if (record.value("gameCompleted", true)) continue;
        ++terminated;
        EXPECT_GE(record.value("playedTime", 0), 2) << what << ": " << record.dump();
        EXPECT_GE(record.value("playedReps", 0), 3) << what << ": " << record.dump();
      }
    }
    EXPECT_EQ(terminated, 1) << what << ": the round SIGTERM ended, and only it, is not completed\n"
                             << sessions.dump(1);
  }

 private:
  // What a journal left by a killed app says was played up to its last flush.
  struct Played {
    int time = 0, reps = 0, score = 0;
  };

  // What the killed app had on disk and must arrive: its journals with two seconds or more
  // played (with what they hold, unless the queue has the round as well: it was stored the normal
  // way just before the kill) and its queued rounds.
  static std::map<std::string, std::optional<Played>> OnDisk(const fs::path& data) {
    std::map<std::string, std::optional<Played>> rounds;
    for (const auto& journal : OrvelConnect::RoundJournal::ReadAll((data / "rounds").string())) {
      if (journal.hasResult && journal.time >= 2)
        rounds[journal.header.roundKey] = Played{journal.time, journal.reps, journal.score};
    }
    for (const std::string& key : QueuedRounds(data).first) rounds[key] = std::nullopt;
    return rounds;
  }

  // Starts the app again in the same folder and lets it run to its end, which delivers what
  // waited; the queue and the journals are empty after it.
  void Deliver(const std::string& what, const fs::path& folder) {
    // The demo names the client it registers after the second it does so: a restart within the
    // second the killed run registered its client in would pick that client's name.
    const std::time_t killedAt = std::time(nullptr);
    while (std::time(nullptr) == killedAt) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    App again(server_, folder, 1);
    ASSERT_TRUE(again.Start()) << what;
    ASSERT_EQ(again.Wait(), 0) << what << "\n" << again.Diagnostics();
    const fs::path data = folder / "data";
    const auto [left, rows] = QueuedRounds(data);
    EXPECT_EQ(rows, 0) << what << ": the queue is empty at the end";
    EXPECT_TRUE(OrvelConnect::RoundJournal::ReadAll((data / "rounds").string()).empty())
        << what << ": every journal was sent";
  }

  json Node(const std::string& path) {
    std::optional<std::string> body = server_.AdminGet(path);
    return body ? json::parse(*body, nullptr, false) : json(nullptr);
  }

  std::string Clinician() {
    const json users = Node("users");
    for (auto& [uid, user] : users.items())
      if (user.is_object() && user.value("email", "") == CLINICIAN) return uid;
    return "";
  }

  void CheckBackend(const std::string& what, const std::map<std::string, std::optional<Played>>& mustArrive) {
    const std::string clinician = Clinician();
    ASSERT_FALSE(clinician.empty()) << what;
    const json sessions = Node("sessions/" + clinician);
    // Sums over the stored rounds, per prescription of each client.
    struct Sum {
      int64_t time = 0, reps = 0, count = 0;
      std::map<std::string, int64_t> dayTime, dayReps, dayCount;
      std::map<std::string, int64_t> best;  // "game/difficulty" -> the highest round score
    };
    std::map<std::string, Sum> sums;  // "client/prescription"
    std::map<std::string, json> arrived;
    if (sessions.is_object()) {
      for (auto& [client, records] : sessions.items()) {
        if (!records.is_object()) continue;
        for (auto& [key, record] : records.items()) {
          arrived[key] = record;
          Sum& sum = sums[client + "/" + record.value("prescriptionID", "")];
          const std::string kind = record.value("game", "") + "/" + record.value("difficulty", "");
          const int64_t score = record.value("gameScore", int64_t{0});
          if (sum.best.count(kind) == 0 || sum.best[kind] < score) sum.best[kind] = score;
          sum.time += record.value("playedTime", 0);
          sum.reps += record.value("playedReps", 0);
          sum.count += 1;
          const std::string url = record.value("rawDataURL", "");
          EXPECT_FALSE(url.empty()) << what << ": the record of " << key << " has its data file";
        }
      }
    }
    for (const auto& [key, played] : mustArrive) {
      const auto it = arrived.find(key);
      if (it == arrived.end()) {
        ADD_FAILURE() << what << ": round " << key << " is lost";
        continue;
      }
      if (!played) continue;
      // Sent from its journal: what was played up to the last flush, its score included.
      const json& record = it->second;
      EXPECT_EQ(record.value("interrupted", false), true) << what << ": " << record.dump();
      EXPECT_EQ(record.value("playedTime", -1), played->time) << what << ": " << record.dump();
      EXPECT_EQ(record.value("playedReps", -1), played->reps) << what << ": " << record.dump();
      EXPECT_EQ(record.value("gameScore", -1), played->score) << what << ": " << record.dump();
    }
    std::printf("%s: %zu round(s) on disk after the kill, %zu in the backend\n", what.c_str(),
                mustArrive.size(), arrived.size());
    const json prescriptions = Node("prescriptions");
    ASSERT_TRUE(prescriptions.is_object()) << what;
    for (auto& [client, own] : prescriptions.items()) {
      if (!own.is_object()) continue;
      for (auto& [id, p] : own.items()) {
        if (!p.is_object()) continue;
        const Sum& sum = sums[client + "/" + id];
        EXPECT_EQ(p.value("totalPlayedTime", int64_t{0}), sum.time) << what << ": " << client << "/" << id;
        EXPECT_EQ(p.value("totalReps", int64_t{0}), sum.reps) << what << ": " << client << "/" << id;
        EXPECT_EQ(p.value("totalSessions", int64_t{0}), sum.count) << what << ": " << client << "/" << id;
        auto total = [&p](const char* member) {
          int64_t sum = 0;
          const auto it = p.find(member);
          if (it == p.end() || !it->is_object()) return sum;
          for (const json& n : *it) sum += n.is_number_integer() ? n.get<int64_t>() : 0;
          return sum;
        };
        const int64_t dayReps = total("dailyReps");
        const int64_t dayTime = total("dailyActivity");
        const int64_t dayCount = total("dailySessions");
        EXPECT_EQ(dayReps, sum.reps) << what << ": today's reps of " << client << "/" << id;
        EXPECT_EQ(dayTime, sum.time) << what << ": today's time of " << client << "/" << id;
        EXPECT_EQ(dayCount, sum.count) << what << ": today's sessions of " << client << "/" << id;
        // The best score of each game and difficulty played is the best of its rounds.
        for (const auto& [kind, best] : sum.best) {
          const std::string game = kind.substr(0, kind.find('/'));
          const std::string difficulty = kind.substr(kind.find('/') + 1);
          json stored = nullptr;
          if (p.contains("highScores") && p["highScores"].contains(game) &&
              p["highScores"][game].contains(difficulty))
            stored = p["highScores"][game][difficulty].value("score", json(nullptr));
          EXPECT_EQ(stored, json(best))
              << what << ": the best score of " << client << "/" << id << " " << kind;
        }
      }
    }
    // Every data file is there behind its address.
    if (sessions.is_object()) {
      httplib::Client http(server_.baseUrl());
      for (auto& [client, records] : sessions.items()) {
        for (auto& [key, record] : records.items()) {
          const std::string url = record.value("rawDataURL", "");
          if (url.rfind(server_.baseUrl(), 0) != 0) continue;
          auto file = http.Get(url.substr(server_.baseUrl().size()));
          EXPECT_TRUE(file && file->status == 200) << what << ": the data file of " << key;
        }
      }
    }
  }

  int index_;
  OrvelCloudServer server_;
};

TEST(RoundKillTest, NoRoundIsLostOrCountedTwiceWhenTheAppIsKilled) {
  const int trials = Setting("ORVEL_KILL_TRIALS", 50);
  const unsigned seed = static_cast<unsigned>(Setting("ORVEL_KILL_SEED", 2027));
  std::mt19937 random(seed);
  std::vector<Trial> planned;
  for (int i = 0; i < trials; ++i) {
    Trial trial;
    trial.index = i;
    trial.moment = static_cast<Trial::Moment>(random() % 3);
    trial.backend = static_cast<Trial::Backend>(random() % 3);
    switch (trial.moment) {
      case Trial::MID_ROUND:
        trial.delayMs = static_cast<int>(random() % 1500);
        break;
      case Trial::AFTER_ROUND:
        trial.delayMs = static_cast<int>(random() % 300);
        break;
      case Trial::DURING_DELIVERY:
        trial.delayMs = static_cast<int>(random() % 60);
        break;
    }
    planned.push_back(trial);
  }
  const int laneCount = std::max(1, Setting("ORVEL_KILL_LANES", Lanes()));
  std::vector<std::unique_ptr<Lane>> lanes;
  for (int l = 0; l < laneCount; ++l) {
    lanes.push_back(std::make_unique<Lane>(l));
    std::string why;
    ASSERT_TRUE(lanes.back()->Start(&why)) << why;
  }
  // Each lane takes the next trial when it is done with one: trials differ in length.
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (int l = 0; l < laneCount; ++l) {
    threads.emplace_back([&, l] {
      for (size_t i = next++; i < planned.size(); i = next++) lanes[l]->Run(planned[i]);
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::printf("%d trials with seed %u on %d lanes\n", trials, seed, laneCount);
}

TEST(RoundKillTest, SigtermMidRoundEndsTheRoundTheNormalWay) {
  Lane lane(0);
  std::string why;
  ASSERT_TRUE(lane.Start(&why)) << why;
  lane.RunTerminated(0);
}

}  // namespace
