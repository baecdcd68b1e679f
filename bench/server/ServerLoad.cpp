// Loopback load on a real orvel-cloud (SQLite store, durable commits), each figure beside its
// ceiling measured in the same run on the same machine and disk:
//   small GET           vs Debian's nginx serving the same bytes (started here, loopback only)
//   durable PUT         vs SQLite group commit of the same rows (one writer, many waiting threads)
//   10,000-leaf GET     vs the store's own range scan and serialisation, without HTTP
//   small GET p99 with 5,000 idle connections and 5,000 open push streams held by others
//                       vs the same GET's p99 on a quiet server
// Every client is a bare keep-alive HTTP/1.1 connection (the same client for nginx and the
// server), so the client costs as little as it can.
//   server_load [--clients N] [--seconds S] [--nginx PATH] [--threads T (the server's store workers)]

#include "AdminToken.h"
#include "CloudServer.h"
#include "SqliteStore.h"

#include "cloudcommon/TreeJson.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace orvelcloud;
using Steady = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// One keep-alive connection speaking just enough HTTP/1.1: Content-Length answers only.
class Connection {
 public:
  // Failure is not thrown: mSocket becomes -1, later sends fail, and Request returns 0, which the
  // phases count as a failed operation.
  explicit Connection(int port) {
    mSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Without TCP_NODELAY the kernel may hold back a small segment to merge it with later data,
    // and that wait would show up as latency.
    int yes = 1;
    ::setsockopt(mSocket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    if (::connect(mSocket, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      ::close(mSocket);
      mSocket = -1;
    }
  }
  ~Connection() {
    if (mSocket >= 0) ::close(mSocket);
  }
  // Two copies would close the same descriptor. Deleting the copy also leaves the class without a
  // move, which is why connections are passed around in unique_ptr.
  Connection(const Connection&) = delete;
  bool ok() const { return mSocket >= 0; }
  int fd() const { return mSocket; }

  bool Send(const std::string& request) {
    size_t sent = 0;
    // send may accept only part of the bytes, so the rest is offered again. MSG_NOSIGNAL turns a
    // closed peer into an error return instead of SIGPIPE.
    while (sent < request.size()) {
      const ssize_t n = ::send(mSocket, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  // Reads one answer; its status (0 on failure) and its body size.
  int Receive(size_t* bodySize = nullptr) {
    // Bytes already buffered are tried before the socket is read, so anything that arrived behind
    // the previous answer is used first and recv does not block needlessly.
    while (true) {
      const size_t headEnd = mIn.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        size_t length = 0;
        // A match counts only before the blank line, so the same text in a body is ignored. With
        // neither spelling present the length stays 0.
        for (const char* name : {"Content-Length: ", "content-length: "}) {
          const size_t at = mIn.find(name);
          if (at != std::string::npos && at < headEnd)
            length = std::strtoul(mIn.c_str() + at + std::strlen(name), nullptr, 10);
        }
        // The 4 is the blank-line separator. With headEnd 100 and a 2-byte body, 106 bytes must be
        // there, and exactly those 106 are removed afterwards.
        if (mIn.size() >= headEnd + 4 + length) {
          // The prefix is 9 characters long, so atoi starts at the status digits and stops at the
          // space: "HTTP/1.1 200 OK" gives 200. Another prefix gives 0.
          const int status = mIn.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(mIn.c_str() + 9) : 0;
          if (bodySize) *bodySize = length;
          mIn.erase(0, headEnd + 4 + length);
          return status;
        }
      }
      char buffer[65536];
      const ssize_t n = ::recv(mSocket, buffer, sizeof buffer, 0);
      if (n <= 0) return 0;
      mIn.append(buffer, static_cast<size_t>(n));
    }
  }
  int Request(const std::string& request, size_t* bodySize = nullptr) {
    return Send(request) ? Receive(bodySize) : 0;
  }

 private:
  int mSocket = -1;
  std::string mIn;
};

// No Connection header is needed, as HTTP/1.1 keeps a connection open by default.
std::string Get(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}
std::string Put(const std::string& target, const std::string& body) {
  return "PUT " + target +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// perSecond counts successes only, whereas the percentiles also include the time of failed
// operations.
struct PhaseResult {
  double perSecond = 0;
  double p50Ms = 0;
  double p99Ms = 0;
  size_t failures = 0;
};

// Reorders the caller's samples, since nth_element places just the wanted one, which is cheaper
// than a full sort. With 150 samples and q = 0.99 the index is 148; the min keeps q = 1 inside the
// vector.
double Percentile(std::vector<double>& samples, double q) {
  if (samples.empty()) return 0;
  const size_t index =
      std::min(samples.size() - 1, static_cast<size_t>(q * static_cast<double>(samples.size())));
  std::nth_element(samples.begin(), samples.begin() + static_cast<long>(index), samples.end());
  return samples[index];
}

// Runs `work(thread, i)` on `threads` threads for `seconds` (true: one success); rate and latency.
template <class Work, class Setup>
PhaseResult Run(int threads, double seconds, Setup setup, Work work) {
  // Each thread appends to its own vector, so recording a time takes no lock. The outer vector is
  // sized up front and not resized, which keeps the references held by the threads valid.
  std::vector<std::vector<double>> latencies(static_cast<size_t>(threads));
  std::atomic<size_t> failures{0};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  Steady::time_point end;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      // Setup finishes before the thread reports ready, so opening connections stays outside the
      // measured time.
      auto state = setup(t);
      ++ready;
      while (!go) std::this_thread::yield();
      auto& mine = latencies[static_cast<size_t>(t)];
      // The deadline is checked only before an operation starts, so the last one may finish after
      // it. The rate therefore divides by the time elapsed once the threads are joined.
      for (int64_t i = 0; Steady::now() < end; ++i) {
        const auto start = Steady::now();
        if (!work(state, t, i)) ++failures;
        mine.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
      }
    });
  }
  while (ready < threads) std::this_thread::yield();
  const auto begin = Steady::now();
  // end is a plain variable, so it must be written before go is set: the threads read it only
  // after they have seen go, and that order makes the read well defined.
  end = begin + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
  go = true;
  for (auto& t : pool) t.join();
  const double elapsed = std::chrono::duration<double>(Steady::now() - begin).count();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  PhaseResult result;
  // An operation adds exactly one sample whether it succeeds or not, so samples minus failures is
  // the number of successes and cannot go below zero.
  result.perSecond = static_cast<double>(all.size() - failures) / elapsed;
  result.p50Ms = Percentile(all, 0.50);
  result.p99Ms = Percentile(all, 0.99);
  result.failures = failures;
  return result;
}

template <class Work>
PhaseResult HttpPhase(int port, int clients, double seconds, Work work) {
  // One connection per thread, opened in setup and reused for the whole phase. It is not reopened
  // after an error, so later requests on a dead connection count as failures.
  return Run(
      clients, seconds, [port](int) { return std::make_unique<Connection>(port); },
      [&](std::unique_ptr<Connection>& c, int t, int64_t i) { return work(*c, t, i); });
}

// The ceiling for durable writes: SQLite in WAL mode with synchronous=FULL, one writer thread
// committing whatever rows are waiting in one transaction, the writing threads each waiting
// for their row's commit (what a server that groups commits can at best do).
PhaseResult SqliteGroupCommit(const std::string& file, int threads, double seconds) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  // In WAL mode synchronous=FULL syncs the log at each commit, so a thread is released only once
  // its row is durable.
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE IF NOT EXISTS tree(path TEXT "
               "PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* upsert = nullptr;
  sqlite3_prepare_v2(
      db,
      "INSERT INTO tree(path, value) VALUES(?1, ?2) ON CONFLICT(path) DO UPDATE SET value = excluded.value",
      -1, &upsert, nullptr);
  // A Row belongs to the writing thread and only its address is queued. That is valid because the
  // thread blocks until the commit. A batch of 0 means the writer has not taken the row yet.
  struct Row {
    std::string path, value;
    uint64_t batch = 0;
  };
  std::mutex mutex;
  std::condition_variable wake, committed;
  std::deque<Row*> waiting;
  uint64_t done = 0;  // batches committed
  bool stop = false;
  std::thread writer([&] {
    std::unique_lock lock(mutex);
    while (true) {
      wake.wait(lock, [&] { return stop || !waiting.empty(); });
      // Stopping needs an empty queue as well, so rows still waiting are committed before the
      // writer leaves.
      if (waiting.empty() && stop) break;
      std::deque<Row*> batch;
      batch.swap(waiting);
      // With done at 4, the rows taken now get 5 and are released when done becomes 5. A row
      // queued during that commit still has batch 0 and waits for number 6.
      for (Row* row : batch) row->batch = done + 1;
      // The lock is free while SQLite works, so other threads can queue rows meanwhile. Those form
      // the next batch, and this is what makes the commits grouped.
      lock.unlock();
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      for (Row* row : batch) {
        // SQLITE_STATIC tells SQLite not to copy the text. The strings stay unchanged until the
        // step because their owner is still waiting.
        sqlite3_bind_text(upsert, 1, row->path.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(upsert, 2, row->value.c_str(), -1, SQLITE_STATIC);
        sqlite3_step(upsert);
        // A stepped statement must be reset before new values can be bound to it.
        sqlite3_reset(upsert);
      }
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      lock.lock();
      ++done;
      committed.notify_all();
    }
  });
  const PhaseResult result = Run(
      threads, seconds, [](int) { return Row(); },
      [&](Row& row, int t, int64_t i) {
        // Each thread cycles through 100 keys of its own, so i = 250 writes key 50. The first 100
        // writes insert and the later ones update, as in the HTTP phase.
        row.path = "prescriptions/u" + std::to_string(t) + "/p/dailyReps/" + std::to_string(i % 100);
        row.value = std::to_string(i);
        std::unique_lock lock(mutex);
        // The Row is reused between calls. Its old number is already covered by done, so without
        // this reset the wait below would end at once.
        row.batch = 0;
        waiting.push_back(&row);
        wake.notify_one();
        committed.wait(lock, [&] { return row.batch != 0 && done >= row.batch; });
        return true;
      });
  {
    // stop changes under the mutex, so the writer cannot check its condition, miss the wake-up and
    // then sleep for good.
    std::lock_guard lock(mutex);
    stop = true;
  }
  wake.notify_one();
  writer.join();
  // The statement goes first, because sqlite3_close refuses a database that still has unfinalised
  // statements.
  sqlite3_finalize(upsert);
  sqlite3_close(db);
  return result;
}

// nginx from Debian serving `files` from `root`, on a free loopback port; 0 when it cannot.
struct Nginx {
  pid_t pid = -1;
  int port = 0;
  ~Nginx() {
    // The check matters: kill with pid -1 would signal all processes this user may signal, and -1
    // is the value before a start.
    if (pid > 0) {
      // SIGQUIT asks nginx for a graceful shutdown, and waitpid then collects the child so that no
      // zombie remains.
      kill(pid, SIGQUIT);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Binding with port 0 lets the kernel pick a free port, which getsockname reads back. The socket
// is closed before returning so that nginx can bind the number itself.
int FreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(s, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(s);
  return ntohs(address.sin_port);
}

bool StartNginx(const std::string& binary, const fs::path& dir, int workers, Nginx& nginx) {
  if (!fs::exists(binary)) return false;
  nginx.port = FreePort();
  const fs::path conf = dir / "nginx.conf";
  // The temporary stream closes at the end of the statement, so the file is complete before nginx
  // reads it. "daemon off" keeps nginx as the direct child whose pid is stored, and the high
  // keepalive_requests stops it from closing connections in mid-phase.
  std::ofstream(conf) << "daemon off;\nmaster_process on;\nworker_processes " << workers << ";\n"
                      << (geteuid() == 0 ? "user root;\n" : "") << "pid " << (dir / "nginx.pid").string()
                      << ";\nerror_log " << (dir / "nginx-error.log").string()
                      << " warn;\nevents { worker_connections 20000; }\nhttp {\n  access_log off;\n"
                      << "  client_body_temp_path " << dir.string() << "/body; proxy_temp_path "
                      << dir.string() << "/proxy; fastcgi_temp_path " << dir.string()
                      << "/fcgi; uwsgi_temp_path " << dir.string() << "/uwsgi; scgi_temp_path "
                      << dir.string() << "/scgi;\n"
                      << "  keepalive_requests 1000000;\n  server {\n    listen 127.0.0.1:" << nginx.port
                      << ";\n    root " << (dir / "www").string()
                      << ";\n    location / { default_type \"application/json; charset=utf-8\"; }\n  }\n}\n";
  nginx.pid = fork();
  if (nginx.pid == 0) {
    // execl returns only when it fails. _exit then ends the child without running the parent's
    // exit handlers or flushing its copied output buffers.
    execl(binary.c_str(), binary.c_str(), "-c", conf.c_str(), "-p", dir.c_str(), "-e",
          (dir / "nginx-error.log").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto deadline = Steady::now() + std::chrono::seconds(5);
  while (Steady::now() < deadline) {
    // Readiness is a real GET answered with 200, tried about every 20 ms for up to 5 s. On a
    // timeout pid stays set, so the destructor still ends the process.
    Connection probe(nginx.port);
    if (probe.ok() && probe.Request(Get("/small.json")) == 200) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

long ResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The 6 skips "VmRSS:"; stol passes over the blanks and stops at the unit, so "VmRSS:   1234
    // kB" gives 1234.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

void Print(const char* name, const PhaseResult& r) {
  std::printf("  %-44s %9.0f /s  p50 %6.2f ms  p99 %6.2f ms  failures %zu\n", name, r.perSecond, r.p50Ms,
              r.p99Ms, r.failures);
}

void Ratio(const char* name, double value, double ceiling, double target) {
  // A ceiling of 0 gives ratio 0 rather than a division by zero. 40,000 against 50,000 is 0.80,
  // which prints SHORT for a target of 0.90 but does not change the exit status.
  const double ratio = ceiling > 0 ? value / ceiling : 0;
  std::printf("  => %-40s %.2f (target >= %.2f)%s\n", name, ratio, target, ratio >= target ? "" : "  SHORT");
}

}  // namespace

int main(int argc, char** argv) {
  int clients = 64;
  double seconds = 5;
  std::string nginxBinary = "/usr/sbin/nginx";
  int storeThreads = ServerSettings().threads;
  // A first pass of its own lets the help option work at any position, before anything is set up.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf(
          "usage: server_load [--clients N] [--seconds S] [--nginx PATH] [--threads T]\n"
          "orvel-cloud (SQLite store, in this process) under N loopback keep-alive clients\n"
          "(default 64), S seconds a phase (default 5), each figure beside its ceiling.\n");
      return 0;
    }
  }
  // Arguments are read as name and value pairs. An unknown name is skipped together with its
  // value, and a last name without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--clients") == 0) clients = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--nginx") == 0) nginxBinary = argv[i + 1];
    if (std::strcmp(argv[i], "--threads") == 0) storeThreads = std::atoi(argv[i + 1]);
  }
  signal(SIGPIPE, SIG_IGN);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  // The server's ends of over 10,000 connections are open in this process at once, so the soft
  // descriptor limit is raised to the hard one.
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  spdlog::set_level(spdlog::level::warn);
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const fs::path dir =
      fs::temp_directory_path() / ("orvel-cloud-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir / "www");
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  unsetenv("ORVEL_ADMIN_TOKEN");
  std::string error;
  const std::string adminToken = "bench-admin-token-0123456789abcdef0123";
  AdminToken::Write((dir / "admin-token").string(), adminToken, error);
  auto store = SqliteStore::Open((dir / "orvel.sqlite3").string(), error);
  auto admin = AdminToken::Load((dir / "admin-token").string(), false, error);
  if (!store || !admin) {
    std::fprintf(stderr, "cannot set up: %s\n", error.c_str());
    return 1;
  }
  ServerSettings settings;
  // Port 0 leaves the choice to the system; the actual port is read from the server once it has
  // started.
  settings.port = 0;
  settings.dataDir = dir.string();
  settings.hashLimits = HashLimits::Minimum();
  settings.logRequests = true;  // as in production (the level keeps the lines out of the way)
  // Everything comes from one loopback address: at least 320 sign-ups, 5,000 streams and 10,000
  // held connections. These limits are set far above that so they do not shape the figures.
  settings.signUpsPerHour = 1000000;
  settings.threads = storeThreads;
  settings.maxStreamsPerAddress = 1000000;
  settings.maxConnections = 1000000;
  auto server = std::make_unique<CloudServer>(settings, *store, *admin);
  if (!server->Start(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const int port = server->port();
  std::printf(
      "orvel-cloud loopback load: %d clients, %.0f s a phase, %d cores, %d store workers, SQLite WAL "
      "synchronous=FULL in %s\n",
      clients, seconds, cores, storeThreads, dir.c_str());
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) > 0)
    std::printf("machine load average before the run: %.1f %.1f %.1f\n", load[0], load[1], load[2]);

  // One account per client; each writes and reads its own prescription, as the app does.
  std::vector<std::pair<std::string, std::string>> users;  // uid, ID token
  {
    httplib::Client client("127.0.0.1", port);
    // Threads use their number as an index into users, so there must be one account per client,
    // and the push phase needs 320 even when there are fewer clients.
    for (int t = 0; t < std::max(clients, 320); ++t) {
      auto reply = client.Post(
          "/auth/v1/accounts:signUp?key=bench",
          R"({"email":"bench)" + std::to_string(t) + R"(@example.org","password":"bench-password"})",
          "application/json");
      if (!reply || reply->status != 200) {
        std::fprintf(stderr, "sign-up failed: %s\n", reply ? reply->body.c_str() : "no answer");
        return 1;
      }
      const auto json = nlohmann::json::parse(reply->body);
      users.emplace_back(json["localId"], json["idToken"]);
    }
  }
  // Thread t acts as user t and cycles through 100 leaves: t = 3 and i = 250 address leaf 50 of
  // user 3. PUT and GET share this, so the GET phases read what the PUT phase wrote.
  const auto smallTarget = [&](int t, int64_t i) {
    const auto& [uid, token] = users[static_cast<size_t>(t)];
    return "/db/prescriptions/" + uid + "/p/dailyReps/" + std::to_string(i % 100) + ".json?auth=" + token;
  };

  // --- durable PUT ---
  std::printf("\ndurable small PUT at %d connections\n", clients);
  const PhaseResult puts = HttpPhase(port, clients, seconds, [&](Connection& c, int t, int64_t i) {
    return c.Request(Put(smallTarget(t, i), std::to_string(i))) == 200;
  });
  Print("orvel-cloud PUT", puts);
  // A separate database in the same directory and with the same number of threads, so both figures
  // depend on the same disk.
  const PhaseResult group = SqliteGroupCommit((dir / "group.sqlite3").string(), clients, seconds);
  Print("SQLite group commit of the same rows", group);
  Ratio("PUT / SQLite group commit", puts.perSecond, group.perSecond, 0.9);

  // --- small GET ---
  std::printf("\nsmall GET at %d connections\n", clients);
  size_t smallBytes = 0;
  {
    Connection c(port);
    c.Request(Get(smallTarget(0, 7)), &smallBytes);
  }
  // nginx serves a body as long as the server's own small answer. If that probe brought no body,
  // one byte is written instead.
  std::ofstream(dir / "www" / "small.json") << std::string(smallBytes > 0 ? smallBytes : 1, '7');
  const PhaseResult gets = HttpPhase(port, clients, seconds, [&](Connection& c, int t, int64_t i) {
    return c.Request(Get(smallTarget(t, i))) == 200;
  });
  Print("orvel-cloud GET", gets);
  Nginx nginx;
  if (StartNginx(nginxBinary, dir, cores, nginx)) {
    const PhaseResult static_ = HttpPhase(nginx.port, clients, seconds, [&](Connection& c, int, int64_t) {
      return c.Request(Get("/small.json")) == 200;
    });
    Print("nginx, the same bytes from a file", static_);
    Ratio("GET / nginx", gets.perSecond, static_.perSecond, 0.8);
  } else {
    std::printf("  nginx (%s) did not start: no ceiling for GET (apt-get install nginx-light)\n",
                nginxBinary.c_str());
  }

  // --- 10,000-leaf GET ---
  const int readers = std::min(clients, cores);
  std::printf("\nGET of a node with 10,000 leaves at %d connections\n", readers);
  {
    Json leaves = Json::object();
    for (int i = 0; i < 10000; ++i) leaves["d" + std::to_string(i)] = i;
    auto stored = cloudcommon::NormalizeForStore(leaves, 3);
    // Written straight to the store, without HTTP, under user 0 so that this user's token can read
    // it back through the server.
    store->WriteTree({{{"prescriptions", users[0].first, "wide"}, stored.value}});
  }
  const std::string wideTarget = "/db/prescriptions/" + users[0].first + "/wide.json?auth=" + users[0].second;
  size_t wideBytes = 0;
  {
    Connection c(port);
    c.Request(Get(wideTarget), &wideBytes);
  }
  const PhaseResult wide = HttpPhase(
      port, readers, seconds, [&](Connection& c, int, int64_t) { return c.Request(Get(wideTarget)) == 200; });
  std::printf("  (the answer is %zu bytes)\n", wideBytes);
  Print("orvel-cloud GET", wide);
  const TreePath widePath = {"prescriptions", users[0].first, "wide"};
  // Same path and same number of threads as the HTTP phase, so the gap between the two is the cost
  // of the server around the store. Run wants a state per thread; the int is an unused
  // placeholder.
  const PhaseResult scan = Run(
      readers, seconds, [](int) { return 0; },
      [&](int&, int, int64_t) {
        auto text = store->ReadAnswer(widePath);
        return text.ok() && !text.value->empty();
      });
  Print("store range scan + serialisation, no HTTP", scan);
  Ratio("10k-leaf GET / range scan + serialisation", wide.perSecond, scan.perSecond, 0.8);

  // --- p99 with 5,000 idle connections and 5,000 open streams ---
  std::printf(
      "\nsmall GET p99 at 16 connections while others hold 5,000 idle connections and 5,000 streams\n");
  // The same 16 connections and request mix as the later busy phase, so the two p99 figures can be
  // compared directly.
  const PhaseResult quiet = HttpPhase(port, 16, seconds, [&](Connection& c, int t, int64_t i) {
    return c.Request(Get(smallTarget(t, i))) == 200;
  });
  Print("quiet server", quiet);
  std::vector<std::string> pushTokens;
  {
    httplib::Client client("127.0.0.1", port);
    for (size_t u = 0; u < 320; ++u) {
      auto reply = client.Post("/push/v1/register", {{"Authorization", "Bearer " + users[u].second}}, "",
                               "text/plain");
      if (!reply || reply->status != 200) return 1;
      pushTokens.push_back(nlohmann::json::parse(reply->body)["token"]);
    }
  }
  // The server runs in this process and the clients' ends will be held by a child, so the growth
  // measured here leaves out the clients' memory.
  const long before = ResidentKib();
  // The held connections live in a child process, which has descriptors of its own.
  int ready[2];
  int release[2];
  if (pipe(ready) != 0 || pipe(release) != 0) return 1;
  // Only the calling thread exists in the child, so the server goes on serving in the parent
  // alone.
  const pid_t holder = fork();
  if (holder == 0) {
    close(ready[0]);
    // The child must drop its own copy of the write end. Otherwise its later read on release would
    // never see end of file, and it would not exit.
    close(release[1]);
    std::vector<std::unique_ptr<Connection>> held;
    for (int i = 0; i < 5000; ++i) held.push_back(std::make_unique<Connection>(port));
    for (int i = 0; i < 5000; ++i) {
      held.push_back(std::make_unique<Connection>(port));
      // 5,000 streams over 320 tokens put 15 or 16 streams on each token.
      held.back()->Send(Get("/push/v1/stream?token=" + pushTokens[static_cast<size_t>(i % 320)]));
    }
    // The streams start at index 5000, after the idle connections. Reading each answer's head
    // means the parent is told only after the server has answered or closed each one. Single bytes
    // are read so that nothing behind the head is consumed.
    for (size_t i = 5000; i < held.size(); ++i) {
      std::string head;
      char c = 0;
      while (head.find("\r\n\r\n") == std::string::npos && ::recv(held[i]->fd(), &c, 1, 0) == 1) head += c;
    }
    char done = 1;
    if (write(ready[1], &done, 1) != 1) _exit(1);
    (void)!read(release[0], &done, 1);
    // Ending the process closes all 10,000 sockets at once, and _exit skips the destructors of the
    // objects copied from the parent.
    _exit(0);
  }
  // With the parent's write end closed, a child that dies early makes the read below return 0
  // instead of blocking for good.
  close(ready[1]);
  close(release[0]);
  char signal = 0;
  if (read(ready[0], &signal, 1) != 1) return 1;
  const long after = ResidentKib();
  // Growth is in KiB and shared by 10,000 connections: 50,000 KiB would be 5,120 bytes for each.
  std::printf(
      "  held: %zu connections, %zu of them streams; server memory %+.0f KiB (%.0f bytes a held "
      "connection)\n",
      server->connections(), server->streams(), static_cast<double>(after - before),
      static_cast<double>(after - before) * 1024.0 / 10000.0);
  const PhaseResult busy = HttpPhase(port, 16, seconds, [&](Connection& c, int t, int64_t i) {
    return c.Request(Get(smallTarget(t, i))) == 200;
  });
  Print("with 5,000 idle + 5,000 streams held", busy);
  std::printf("  => p99 %.2f ms (target < 5 ms); the quiet server's p99 %.2f ms\n", busy.p99Ms, quiet.p99Ms);
  // This was the last open write end, so the child's read returns and it exits; waitpid then
  // collects it.
  close(release[1]);
  waitpid(holder, nullptr, 0);

  // The server was built on a reference to the store, so it is stopped and destroyed before the
  // store is.
  server->Stop();
  server.reset();
  store.reset();
  std::error_code ignored;
  // The overload with an error code does not throw for a file system error, so a leftover file
  // does not turn a finished run into a failure.
  fs::remove_all(dir, ignored);
  return 0;
}
