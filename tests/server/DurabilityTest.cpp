/*
 * Starts the server executable as a child process, kills it with SIGKILL during a burst of
 * concurrent writes and checks that what it had answered with 200 is still there. ServerProcess
 * owns the child and learns its port from its output. The writer threads record acknowledged paths
 * and values under a mutex. The order is kill, join, inspect, restart: the SQLite file is opened
 * directly while no server runs on it, then a second server on the same folder is asked for the
 * tree.
 */
#include "CloudFixture.h"

#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

namespace orvelcloud::testing {
namespace {

// The orvel-cloud executable as a child process on a port of its own choosing.
class ServerProcess {
 public:
  // Blocks until the child has logged its port, for about 20 seconds at most. On failure the port
  // stays 0, which is what callers have to check.
  ServerProcess(const std::string& dataDir, const std::string& adminToken) {
    int out[2];
    if (pipe(out) != 0) return;
    mPid = fork();
    if (mPid == 0) {
      // Both streams share the pipe, so the failure message below also shows what the child wrote
      // to stderr.
      dup2(out[1], STDOUT_FILENO);
      dup2(out[1], STDERR_FILENO);
      close(out[0]);
      close(out[1]);
      setenv("ORVEL_ADMIN_TOKEN", adminToken.c_str(), 1);
      execl(ORVEL_CLOUD_EXECUTABLE, ORVEL_CLOUD_EXECUTABLE, "--data", dataDir.c_str(), "--listen",
            "127.0.0.1:0", "--hash-ops", "1", "--hash-mem-kib", "8", "--quiet", static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit skips the exit handlers and stdio buffers that the
      // fork copied from the test process.
      _exit(127);
    }
    // While the parent held this end open, a child that died early would never cause an end of
    // file on the read side.
    close(out[1]);
    mOutput = out[0];
    // The first log line names the port.
    std::string text;
    const std::regex listening("listening on http://127\\.0\\.0\\.1:([0-9]+)");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{mOutput, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[512];
      const ssize_t n = read(mOutput, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
      std::smatch match;
      if (std::regex_search(text, match, listening)) {
        mPort = std::stoi(match[1]);
        return;
      }
    }
    ADD_FAILURE() << "orvel-cloud did not start: " << text;
  }
  ~ServerProcess() { Kill(SIGKILL); }

  // Waits for the child to be gone, so its files are free afterwards. Resetting mPid makes a
  // second call, such as the destructor's, do nothing.
  void Kill(int signal) {
    if (mPid <= 0) return;
    kill(mPid, signal);
    int status = 0;
    waitpid(mPid, &status, 0);
    mPid = -1;
    close(mOutput);
  }
  int port() const { return mPort; }

 private:
  pid_t mPid = -1;
  int mOutput = -1;
  int mPort = 0;
};

TEST(DurabilityTest, EveryAcknowledgedWriteSurvivesSigkill) {
  TempDir data;
  const std::string admin = "durability-admin-token-0123456789abcdef";
  std::vector<std::pair<std::string, int64_t>> acknowledged;
  std::mutex acknowledgedMutex;
  {
    ServerProcess server(data.path(), admin);
    ASSERT_GT(server.port(), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> total{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 16; ++w) {
      writers.emplace_back([&, w] {
        httplib::Client client("127.0.0.1", server.port());
        client.set_read_timeout(5, 0);
        for (int64_t i = 0; !stop; ++i) {
          const std::string path = "burst/w" + std::to_string(w) + "/n" + std::to_string(i);
          // Differs for each write: writer 3 stores 3000000004 at burst/w3/n4. The LL suffix
          // matters because such products exceed 32 bits.
          const int64_t value = w * 1000000000LL + i;
          auto result =
              client.Put("/db/" + path + ".json?auth=" + admin,
                         Json{{"value", value}, {"pad", std::string(200, 'p')}}.dump(), "application/json");
          if (!result) return;  // the server is gone
          if (result->status == 200) {
            std::lock_guard lock(acknowledgedMutex);
            acknowledged.emplace_back(path, value);
            ++total;
          }
        }
      });
    }
    // Kill in the middle of the burst, once a fair number of writes went through.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (total < 400 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The kill comes before the stop flag, so that the writers are still sending when the server
    // dies.
    server.Kill(SIGKILL);
    stop = true;
    for (auto& t : writers) t.join();
  }
  ASSERT_GE(acknowledged.size(), 400u);

  // The database file is intact.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((data.path() + "/orvel.sqlite3").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* check = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
  sqlite3_finalize(check);
  sqlite3_close(db);

  // A restarted server answers every acknowledged write.
  ServerProcess restarted(data.path(), admin);
  ASSERT_GT(restarted.port(), 0);
  httplib::Client client("127.0.0.1", restarted.port());
  auto result = client.Get("/db/burst.json?auth=" + admin);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->status, 200);
  const Json all = Json::parse(result->body);
  size_t missing = 0;
  for (const auto& [path, value] : acknowledged) {
    // For "burst/w3/n17" the 6 skips "burst/", which gives writer "w3" and key "n17".
    const std::string writer = path.substr(6, path.find('/', 6) - 6);
    const std::string key = path.substr(path.rfind('/') + 1);
    const bool present =
        all.contains(writer) && all[writer].contains(key) && all[writer][key]["value"] == value;
    if (!present) ++missing;
  }
  EXPECT_EQ(missing, 0u) << "of " << acknowledged.size() << " acknowledged writes";
}

}  // namespace
}  // namespace orvelcloud::testing
