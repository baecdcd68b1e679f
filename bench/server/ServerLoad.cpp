// Loopback load on a real orvel-cloud (SQLite store, durable commits) from concurrent
// keep-alive clients: small PUTs, then small GETs, each for a fixed time, with their rate and
// latency percentiles; then, in the same run and on the same disk, SQLite's own rate for the
// same durable single-row upserts with no server in front.
//   server_load [--clients N] [--seconds S]

#include "AdminToken.h"
#include "CloudServer.h"
#include "SqliteStore.h"

#include <httplib.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace orvelcloud;
using Steady = std::chrono::steady_clock;

namespace {

struct PhaseResult {
  double perSecond = 0;
  double p50Ms = 0;
  double p99Ms = 0;
  size_t failures = 0;
};

double Percentile(std::vector<double>& samples, double q) {
  if (samples.empty()) return 0;
  const size_t index = std::min(samples.size() - 1, static_cast<size_t>(q * static_cast<double>(samples.size())));
  std::nth_element(samples.begin(), samples.begin() + static_cast<long>(index), samples.end());
  return samples[index];
}

// Runs `request(client, thread, i)` from `clients` threads for `seconds`; answers rate and latency.
template <class Request>
PhaseResult RunPhase(int port, int clients, double seconds, Request request) {
  std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
  std::atomic<size_t> failures{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  Steady::time_point end;
  for (int t = 0; t < clients; ++t) {
    threads.emplace_back([&, t] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);  // headers and body go out at once, no delayed-ACK stall
      client.set_read_timeout(10, 0);
      while (!go) std::this_thread::yield();
      auto& mine = latencies[static_cast<size_t>(t)];
      for (int64_t i = 0; Steady::now() < end; ++i) {
        const auto start = Steady::now();
        if (!request(client, t, i)) ++failures;
        mine.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
      }
    });
  }
  const auto begin = Steady::now();
  end = begin + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
  go = true;
  for (auto& t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(Steady::now() - begin).count();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  PhaseResult result;
  result.perSecond = static_cast<double>(all.size()) / elapsed;
  result.p50Ms = Percentile(all, 0.50);
  result.p99Ms = Percentile(all, 0.99);
  result.failures = failures;
  return result;
}

// The same upserts straight into SQLite: one row per write, each its own durable transaction.
double RawSqliteUpserts(const std::string& file, int clients, double seconds) {
  std::atomic<int64_t> done{0};
  std::atomic<bool> go{false};
  Steady::time_point end;
  std::vector<std::thread> threads;
  {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE IF NOT EXISTS tree(path TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  for (int t = 0; t < clients; ++t) {
    threads.emplace_back([&, t] {
      sqlite3* db = nullptr;
      sqlite3_open(file.c_str(), &db);
      sqlite3_busy_timeout(db, 10000);
      sqlite3_exec(db, "PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
      sqlite3_stmt* upsert = nullptr;
      sqlite3_prepare_v2(db, "INSERT INTO tree(path, value) VALUES(?1, ?2) ON CONFLICT(path) DO UPDATE SET value = excluded.value",
                         -1, &upsert, nullptr);
      while (!go) std::this_thread::yield();
      for (int64_t i = 0; Steady::now() < end; ++i) {
        const std::string path = "prescriptions/u" + std::to_string(t) + "/p/dailyReps/" + std::to_string(i % 100);
        const std::string value = std::to_string(i);
        sqlite3_bind_text(upsert, 1, path.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(upsert, 2, value.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(upsert) == SQLITE_DONE) ++done;
        sqlite3_reset(upsert);
      }
      sqlite3_finalize(upsert);
      sqlite3_close(db);
    });
  }
  const auto begin = Steady::now();
  end = begin + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
  go = true;
  for (auto& t : threads) t.join();
  return static_cast<double>(done) / std::chrono::duration<double>(Steady::now() - begin).count();
}

void Print(const char* name, const PhaseResult& r) {
  std::printf("%-28s %10.0f /s   p50 %6.2f ms   p99 %6.2f ms   failures %zu\n", name, r.perSecond, r.p50Ms, r.p99Ms,
              r.failures);
}

}  // namespace

int main(int argc, char** argv) {
  int clients = 32;
  double seconds = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("usage: server_load [--clients N] [--seconds S]\n"
                  "Durable PUTs, then GETs, from N loopback clients (default 32) on an orvel-cloud\n"
                  "with the SQLite store inside this process, S seconds each (default 5), beside\n"
                  "SQLite's own rate for the same upserts.\n");
      return 0;
    }
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--clients") == 0) clients = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
  }
  spdlog::set_level(spdlog::level::warn);
  const auto dir = std::filesystem::temp_directory_path() / ("orvel-cloud-bench-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  unsetenv("ORVEL_ADMIN_TOKEN");
  std::string error;
  AdminToken::Write((dir / "admin-token").string(), "bench-admin-token-0123456789abcdef0123", error);
  auto store = SqliteStore::Open((dir / "orvel.sqlite3").string(), error);
  auto admin = AdminToken::Load((dir / "admin-token").string(), false, error);
  if (!store || !admin) {
    std::fprintf(stderr, "cannot set up: %s\n", error.c_str());
    return 1;
  }
  ServerSettings settings;
  settings.port = 0;
  settings.dataDir = dir.string();
  settings.hashLimits = HashLimits::Minimum();
  settings.threads = clients + 16;
  settings.logRequests = true;  // as in production: one log line per request
  auto server = std::make_unique<CloudServer>(settings, *store, *admin);
  if (!server->Start(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const int port = server->port();

  // One account per client; each writes and reads its own prescription, as the app does.
  std::vector<std::pair<std::string, std::string>> users;  // uid, ID token
  httplib::Client setup("127.0.0.1", port);
  for (int t = 0; t < clients; ++t) {
    const std::string body = R"({"email":"bench)" + std::to_string(t) + R"(@example.org","password":"bench-password"})";
    auto reply = setup.Post("/auth/v1/accounts:signUp?key=bench", body, "application/json");
    if (!reply || reply->status != 200) {
      std::fprintf(stderr, "sign-up failed\n");
      return 1;
    }
    const auto json = nlohmann::json::parse(reply->body);
    users.emplace_back(json["localId"], json["idToken"]);
  }
  std::printf("orvel-cloud loopback load: %d clients, %.0f s per phase, SQLite WAL synchronous=FULL in %s\n",
              clients, seconds, dir.c_str());

  const PhaseResult puts = RunPhase(port, clients, seconds, [&](httplib::Client& client, int t, int64_t i) {
    const auto& [uid, token] = users[static_cast<size_t>(t)];
    const std::string target = "/db/prescriptions/" + uid + "/p/dailyReps/" + std::to_string(i % 100) + ".json?auth=" + token;
    auto reply = client.Put(target, std::to_string(i), "application/json");
    if (!reply || reply->status != 200) {
      std::fprintf(stderr, "PUT failed (client %d, request %lld): %s\n", t, static_cast<long long>(i),
                   reply ? (std::to_string(reply->status) + " " + reply->body).c_str() : httplib::to_string(reply.error()).c_str());
      return false;
    }
    return true;
  });
  Print("PUT (durable, small)", puts);

  const PhaseResult gets = RunPhase(port, clients, seconds, [&](httplib::Client& client, int t, int64_t i) {
    const auto& [uid, token] = users[static_cast<size_t>(t)];
    const std::string target = "/db/prescriptions/" + uid + "/p/dailyReps/" + std::to_string(i % 100) + ".json?auth=" + token;
    auto reply = client.Get(target);
    return reply && reply->status == 200;
  });
  Print("GET (small)", gets);

  server->Stop();
  server.reset();
  store.reset();

  const double raw = RawSqliteUpserts((dir / "raw.sqlite3").string(), clients, seconds);
  std::printf("%-28s %10.0f /s   (%d threads, one durable transaction per upsert)\n", "raw SQLite upsert", raw, clients);
  std::printf("server PUT rate / raw SQLite rate: %.2f\n", raw > 0 ? puts.perSecond / raw : 0.0);
  std::printf("targets: PUT >= 5000/s with p99 < 20 ms, GET >= 20000/s\n");

  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
