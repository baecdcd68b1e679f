// The built app (`orvel --demo --headless`, simulated sensors) against real orvel-cloud servers on
// loopback, killed with SIGKILL at random moments: while the round is played, right after it, while
// it is delivered; with its backend up, down, or held still (SIGSTOP). Then it is started again in
// the same data folder and runs to its end, which includes delivering what waited. The backend is
// checked after every trial: every round the app had on disk (a journal with at least two seconds
// played, or a queued round) is there with its data file; every prescription's totals, today's
// counts and session count equal the sum over its stored rounds (nothing lost, nothing counted
// twice); and the app's queue and journals are empty. Trials run on a few lanes at once, each with
// its own backend, so that stopping one backend holds up only its own trials.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "support/OrvelCloudServer.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using orveltest::OrvelCloudServer;

constexpr const char* CLINICIAN = "kill.clinician@orvel.local";
constexpr const char* PASSWORD = "kill-pass-4711";
constexpr auto RUN_LIMIT = std::chrono::seconds(120);
constexpr int LANES = 3;

int Setting(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One run of the app in a folder of its own (its data folder stays between runs).
class App {
 public:
  App(const OrvelCloudServer& server, const fs::path& folder, int run) : folder_(folder), run_(run) {
    fs::create_directories(folder_ / "data");
    const std::string base = server.baseUrl();
    const json config = {
        {"authUrl", base + "/auth/v1"},
        {"tokenUrl", base + "/auth/v1"},
        {"cloudDatabaseUrl", base + "/db"},
        {"storageUrl", base + "/storage"},
        {"pushUrl", base + "/push/v1"},
        {"publicIpEchoUrl", base + "/ip"},
        {"defaultProfilePhotoUrl", base + "/storage/v0/b/orvel/o/profiles%2Fdefault.png?alt=media"},
        {"dataFolder", (folder_ / "data").string()},
        {"retryInitialSeconds", 0.1},
        {"retryMaxSeconds", 0.5},
        {"connectTimeoutSeconds", 2.0},
        {"readTimeoutSeconds", 10.0},
        {"bleBackend", "simulated"},
    };
    std::ofstream(folder_ / "orvel.json") << config.dump(2);
    const fs::path login = folder_ / "login.txt";
    std::ofstream(login) << "e-mail: " << CLINICIAN << "\npassword: " << PASSWORD << "\n";
    fs::permissions(login, fs::perms::owner_read | fs::perms::owner_write);
  }
  ~App() { Kill(); }

  bool Start() {
    const std::string binary = std::string(ORVEL_BINARY_DIR) + "/src/app/orvel";
    const std::vector<std::string> args = {binary,
                                           "--demo",
                                           "--headless",
                                           "--demo-login",
                                           (folder_ / "login.txt").string(),
                                           "--config",
                                           (folder_ / "orvel.json").string(),
                                           "--settings",
                                           (folder_ / "settings.json").string(),
                                           "--log-folder",
                                           (folder_ / ("logs-" + std::to_string(run_))).string()};
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + (folder_ / "config").string(),
                                          "XDG_DATA_HOME=" + (folder_ / "xdg-data").string(),
                                          "XDG_STATE_HOME=" + (folder_ / "state").string(),
                                          "HOME=" + folder_.string(),
                                          "SDL_AUDIODRIVER=dummy",
                                          "PATH=/usr/bin:/bin"};
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    out_ = (folder_ / ("stdout-" + std::to_string(run_) + ".txt")).string();
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      const int in = open("/dev/null", O_RDONLY);
      const int o = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || o < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(o, 2) < 0) _exit(127);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    started_ = std::chrono::steady_clock::now();
    return pid_ > 0;
  }

  std::string Output() const { return ReadFile(out_); }

  // Waits (bounded) for `text` on the app's output; false when it ends or the limit passes first.
  bool WaitFor(const std::string& text) {
    while (std::chrono::steady_clock::now() - started_ < RUN_LIMIT) {
      if (Output().find(text) != std::string::npos) return true;
      if (Exited()) return Output().find(text) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  int Wait() {
    while (!Exited()) {
      if (std::chrono::steady_clock::now() - started_ > RUN_LIMIT) {
        Kill();
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exitCode_;
  }

  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  bool Exited() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
    return true;
  }

  fs::path folder_;
  int run_;
  std::string out_;
  pid_t pid_ = -1;
  int exitCode_ = -1;
  std::chrono::steady_clock::time_point started_;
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
    std::set<std::string> mustArrive;
    {
      App app(server_, folder, 0);
      ASSERT_TRUE(app.Start()) << what;
      const char* trigger = trial.moment == Trial::MID_ROUND ? "The round starts" : "Ball 10 of 10 shot";
      ASSERT_TRUE(app.WaitFor(trigger)) << what << "\n" << app.Output();
      if (trial.backend == Trial::DOWN) server_.Stop();
      if (trial.backend == Trial::STOPPED) server_.Pause();
      std::this_thread::sleep_for(std::chrono::milliseconds(trial.delayMs));  // the random moment
      app.Kill();
    }
    // What the killed app had on disk must arrive: its journals with two seconds or more played,
    // and its queued rounds.
    const fs::path data = folder / "data";
    for (const auto& journal : OrvelConnect::RoundJournal::ReadAll((data / "rounds").string())) {
      if (journal.hasResult && journal.time >= 2) mustArrive.insert(journal.header.roundKey);
    }
    for (const std::string& key : QueuedRounds(data).first) mustArrive.insert(key);
    if (trial.backend == Trial::STOPPED) server_.Resume();
    if (!server_.running()) {
      std::string why;
      ASSERT_TRUE(server_.Start(&why)) << what << ": " << why;
    }
    // The demo names the client it registers after the second it does so: a restart within the
    // second the killed run registered its client in would pick that client's name.
    const std::time_t killedAt = std::time(nullptr);
    while (std::time(nullptr) == killedAt) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    App again(server_, folder, 1);
    ASSERT_TRUE(again.Start()) << what;
    ASSERT_EQ(again.Wait(), 0) << what << "\n" << again.Output();
    const auto [left, rows] = QueuedRounds(data);
    EXPECT_EQ(rows, 0) << what << ": the queue is empty at the end";
    EXPECT_TRUE(OrvelConnect::RoundJournal::ReadAll((data / "rounds").string()).empty())
        << what << ": every journal was sent";
    CheckBackend(what, mustArrive);
  }

 private:
  json Node(const std::string& path) {
    std::optional<std::string> body = server_.AdminGet(path);
    return body ? json::parse(*body, nullptr, false) : json(nullptr);
  }

  void CheckBackend(const std::string& what, const std::set<std::string>& mustArrive) {
    const json users = Node("users");
    std::string clinician;
    for (auto& [uid, user] : users.items())
      if (user.is_object() && user.value("email", "") == CLINICIAN) clinician = uid;
    ASSERT_FALSE(clinician.empty()) << what;
    const json sessions = Node("sessions/" + clinician);
    // Sums over the stored rounds, per prescription of each client.
    struct Sum {
      int64_t time = 0, reps = 0, count = 0;
      std::map<std::string, int64_t> dayTime, dayReps, dayCount;
    };
    std::map<std::string, Sum> sums;  // "client/prescription"
    std::set<std::string> arrived;
    if (sessions.is_object()) {
      for (auto& [client, records] : sessions.items()) {
        if (!records.is_object()) continue;
        for (auto& [key, record] : records.items()) {
          arrived.insert(key);
          Sum& sum = sums[client + "/" + record.value("prescriptionID", "")];
          sum.time += record.value("playedTime", 0);
          sum.reps += record.value("playedReps", 0);
          sum.count += 1;
          const std::string url = record.value("rawDataURL", "");
          EXPECT_FALSE(url.empty()) << what << ": the record of " << key << " has its data file";
        }
      }
    }
    for (const std::string& key : mustArrive)
      EXPECT_EQ(arrived.count(key), 1u) << what << ": round " << key << " is lost";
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
  std::vector<std::unique_ptr<Lane>> lanes;
  for (int l = 0; l < LANES; ++l) {
    lanes.push_back(std::make_unique<Lane>(l));
    std::string why;
    ASSERT_TRUE(lanes.back()->Start(&why)) << why;
  }
  std::vector<std::thread> threads;
  for (int l = 0; l < LANES; ++l) {
    threads.emplace_back([&, l] {
      for (size_t i = static_cast<size_t>(l); i < planned.size(); i += LANES) lanes[l]->Run(planned[i]);
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::printf("%d trials with seed %u\n", trials, seed);
}

}  // namespace
