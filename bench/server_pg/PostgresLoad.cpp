// orvel-pg-load: load on orvel-cloud with the PostgreSQL store from real signed-in users, on
// 1, 2 and 4 server processes sharing one database, beside pgbench's own rate for the same
// single-row upserts and point reads on the same rows of the same table, all in one run.
// Run with --help for the options. Whatever it starts (PostgreSQL, the servers, pgbench) ends
// with it: on SIGINT, SIGTERM, SIGHUP and the death of its parent (see Children.h).

#include "Children.h"
#include "HttpLoad.h"

#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace orvelload;
using Json = nlohmann::json;

namespace {

constexpr const char* kUsage = R"(usage: orvel-pg-load [options]

Load on orvel-cloud with the PostgreSQL store from real signed-in users: PUTs of one small
value from many users (one per connection), PUTs from one user on every connection and small
GETs, on 1, 2 and 4 server processes sharing one database; beside them, pgbench's upserts and
point reads on the same rows of the same table, run before and after the servers' load.

  --seconds S            length of each load phase (default 10)
  --connections N        concurrent connections (default 64)
  --servers LIST         server process counts to measure, in order (default 1,2,4)
  --server-threads N     request threads per server (default: the server's own)
  --store-connections N  database connections per server (default: the server's own)
  --postgres URL         an existing PostgreSQL server (a database of its own is made in it
                         and dropped afterwards); ORVEL_TEST_POSTGRES_URL sets it too. Without
                         it a PostgreSQL server of its own is started in a temporary folder.
  --help                 this text; nothing is started

Each phase's figure is requests (or transactions) per second with their p50/p99 latency.
Whatever it starts ends with it, also on SIGINT, SIGTERM and the death of its parent.
)";

constexpr const char* kAdminToken = "load-admin-token-0123456789abcdef01234567";

struct Options {
  double seconds = 10;
  int connections = 64;
  std::vector<int> servers = {1, 2, 4};
  int serverThreads = 0;
  int storeConnections = 0;
  std::string postgres;
};

// Answers the options, or nothing after printing why (exit status in `status`).
std::optional<Options> ParseOptions(int argc, char** argv, int& status) {
  Options options;
  if (const char* url = std::getenv("ORVEL_TEST_POSTGRES_URL")) options.postgres = url;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      std::fputs(kUsage, stdout);
      status = 0;
      return std::nullopt;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "orvel-pg-load: %s needs a value (see --help)\n", flag.c_str());
      status = 2;
      return std::nullopt;
    }
    const std::string value = argv[++i];
    char* end = nullptr;
    auto number = [&](double low) -> std::optional<double> {
      const double n = std::strtod(value.c_str(), &end);
      if (end == value.c_str() || *end != '\0' || n < low) return std::nullopt;
      return n;
    };
    std::optional<double> n;
    if (flag == "--seconds" && (n = number(0.1))) {
      options.seconds = *n;
    } else if (flag == "--connections" && (n = number(1))) {
      options.connections = static_cast<int>(*n);
    } else if (flag == "--server-threads" && (n = number(4))) {
      options.serverThreads = static_cast<int>(*n);
    } else if (flag == "--store-connections" && (n = number(1))) {
      options.storeConnections = static_cast<int>(*n);
    } else if (flag == "--postgres") {
      options.postgres = value;
    } else if (flag == "--servers") {
      options.servers.clear();
      std::stringstream list(value);
      std::string item;
      while (std::getline(list, item, ',')) {
        const int count = std::atoi(item.c_str());
        if (count < 1 || count > 64) {
          options.servers.clear();
          break;
        }
        options.servers.push_back(count);
      }
      if (options.servers.empty()) {
        std::fprintf(stderr, "orvel-pg-load: --servers takes counts like 1,2,4\n");
        status = 2;
        return std::nullopt;
      }
    } else {
      std::fprintf(stderr, "orvel-pg-load: unknown option or bad value: %s %s (see --help)\n", flag.c_str(),
                   value.c_str());
      status = 2;
      return std::nullopt;
    }
  }
  return options;
}

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin_port);
  close(fd);
  return port;
}

std::string PostgresBin() {
  std::string best;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored)) {
    const std::string bin = entry.path().string() + "/bin";
    if (std::filesystem::exists(bin + "/postgres") && bin > best) best = bin;
  }
  return best;
}

bool Exec(PGconn* conn, const std::string& sql) {
  PGresult* result = PQexec(conn, sql.c_str());
  const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
  if (!ok) std::fprintf(stderr, "orvel-pg-load: %s: %s", sql.c_str(), PQresultErrorMessage(result));
  PQclear(result);
  return ok;
}

// Shows what a failed child wrote (its log goes with the temporary folder).
void PrintLog(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) std::fprintf(stderr, "  | %s\n", line.c_str());
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The run: what it started and made, so that it can all be taken down again.
class Run {
 public:
  explicit Run(const Options& options) : mOptions(options) {}

  bool Prepare();
  void Measure();
  // Ends everything (idempotent; also the signal path).
  void TearDown();
  Children& children() { return *mChildren; }
  void SetChildren(Children* children) { mChildren = children; }

 private:
  struct Server {
    pid_t pid = -1;
    int port = 0;
  };
  struct User {
    std::string uid;
    std::string token;
  };

  bool StartPostgres();
  bool StartServer();
  bool SetUpUsers();
  std::optional<Figures> Pgbench(const std::string& name, const std::string& script);
  std::vector<Figures> LoadServers(size_t count);
  Options mOptions;
  Children* mChildren = nullptr;
  std::filesystem::path mWork;
  std::string mServerUrl;  // database "postgres" of the PostgreSQL server used
  std::string mDatabase;
  std::string mUrl;  // the run's own database
  pid_t mPostgres = -1;
  std::vector<Server> mServers;
  std::vector<User> mUsers;  // one per connection, with full records
  User mSolo;                // a self-signed-up user with no record
  std::mutex mTearDownMutex;
  bool mTornDown = false;
};

bool Run::StartPostgres() {
  const std::string bin = PostgresBin();
  if (bin.empty()) {
    std::fprintf(stderr, "orvel-pg-load: PostgreSQL server binaries not found (/usr/lib/postgresql/*/bin)\n");
    return false;
  }
  const auto data = mWork / "pg";
  std::filesystem::create_directories(data);
  Children::Options as;
  as.logFile = (mWork / "initdb.log").string();
  if (geteuid() == 0) {
    // PostgreSQL refuses to run as root: run it as "postgres".
    const passwd* user = getpwnam("postgres");
    if (!user) {
      std::fprintf(stderr, "orvel-pg-load: running as root needs a \"postgres\" user\n");
      return false;
    }
    as.asUser = true;
    as.uid = user->pw_uid;
    as.gid = user->pw_gid;
    std::filesystem::permissions(mWork, std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    if (chown(data.c_str(), user->pw_uid, user->pw_gid) != 0) {
      std::fprintf(stderr, "orvel-pg-load: cannot hand %s to postgres\n", data.c_str());
      return false;
    }
  }
  std::filesystem::permissions(data, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  const pid_t initdb = mChildren->Start(
      {bin + "/initdb", "-D", data.string(), "-U", "orvel", "--auth=trust", "-E", "UTF8", "--locale=C"}, as);
  if (initdb < 0 || mChildren->Wait(initdb) != 0) {
    std::fprintf(stderr, "orvel-pg-load: initdb failed:\n");
    PrintLog(as.logFile);
    return false;
  }
  const int port = FreePort();
  as.logFile = (mWork / "postgres.log").string();
  as.stopSignal = SIGINT;  // fast shutdown: ends the sessions, then stops
  // Durable commits as in production; room for every server's pool and pgbench's clients.
  mPostgres = mChildren->Start(
      {bin + "/postgres", "-D", data.string(), "-c", "listen_addresses=127.0.0.1", "-p", std::to_string(port),
       "-k", data.string(), "-c", "fsync=on", "-c", "synchronous_commit=on", "-c", "max_connections=800",
       "-c", "shared_buffers=256MB", "-c", "logging_collector=off"},
      as);
  if (mPostgres < 0) return false;
  std::fprintf(stderr, "orvel-pg-load: started postgres (pid %d)\n", mPostgres);
  mServerUrl = "postgresql://orvel@127.0.0.1:" + std::to_string(port) + "/postgres";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (PQping(mServerUrl.c_str()) != PQPING_OK) {
    if (!mChildren->Running(mPostgres) || std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "orvel-pg-load: PostgreSQL did not start:\n");
      PrintLog(as.logFile);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

bool Run::StartServer() {
  Server server;
  server.port = FreePort();
  const auto data = mWork / ("server-" + std::to_string(mServers.size() + 1));
  std::filesystem::create_directories(data);
  std::vector<std::string> args = {std::string(ORVEL_BINARY_DIR) + "/server/orvel-cloud", "--listen",
                                   "127.0.0.1:" + std::to_string(server.port), "--data", data.string(),
                                   "--store", mUrl, "--quiet",
                                   // Sign-up speed is not what is measured here, and every
                                   // user signs up from the same loopback address.
                                   "--hash-ops", "1", "--hash-mem-kib", "8", "--signups-per-hour", "100000"};
  if (mOptions.serverThreads > 0) {
    args.insert(args.end(), {"--threads", std::to_string(mOptions.serverThreads)});
  }
  if (mOptions.storeConnections > 0) {
    args.insert(args.end(), {"--store-connections", std::to_string(mOptions.storeConnections)});
  }
  Children::Options options;
  options.env = {std::string("ORVEL_ADMIN_TOKEN=") + kAdminToken};
  options.logFile = (mWork / ("server-" + std::to_string(mServers.size() + 1) + ".log")).string();
  server.pid = mChildren->Start(args, options);
  if (server.pid < 0) return false;
  std::fprintf(stderr, "orvel-pg-load: started orvel-cloud (pid %d)\n", server.pid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    HttpConnection probe(server.port);
    if (probe.Send("GET", "/ip", "") == 200) break;
    if (!mChildren->Running(server.pid) || std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "orvel-pg-load: orvel-cloud did not start:\n");
      PrintLog(options.logFile);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  mServers.push_back(server);
  return true;
}

bool Run::SetUpUsers() {
  HttpConnection http(mServers.front().port);
  auto signUp = [&](const std::string& email, User& user) {
    std::string body;
    const int status = http.Send(
        "POST", "/auth/v1/accounts:signUp?key=load",
        Json{{"email", email}, {"password", "load-password-1"}, {"returnSecureToken", true}}.dump(), &body);
    const Json answer = Json::parse(body, nullptr, false);
    if (status != 200 || !answer.is_object() || !answer.contains("localId") || !answer.contains("idToken")) {
      std::fprintf(stderr, "orvel-pg-load: sign-up of %s failed: %d %s\n", email.c_str(), status,
                   body.c_str());
      return false;
    }
    user.uid = answer["localId"];
    user.token = answer["idToken"];
    return true;
  };
  auto adminPut = [&](const std::string& path, const Json& value) {
    std::string body;
    const int status = http.Send("PUT", "/db/" + path + ".json?auth=" + kAdminToken, value.dump(), &body);
    if (status != 200)
      std::fprintf(stderr, "orvel-pg-load: PUT %s failed: %d %s\n", path.c_str(), status, body.c_str());
    return status == 200;
  };
  // A clinician and their clients, with the records the app keeps: every client write is
  // checked against userType, registeredBy and subscriptionExpiration.
  User clinician;
  if (!signUp("clinician@load.example", clinician) ||
      !adminPut("users/" + clinician.uid, {{"userType", "clinician"},
                                           {"firstName", "Cleo"},
                                           {"lastName", "Load"},
                                           {"email", "clinician@load.example"}})) {
    return false;
  }
  for (int c = 0; c < mOptions.connections; ++c) {
    User user;
    const std::string email = "client" + std::to_string(c) + "@load.example";
    if (!signUp(email, user) || !adminPut("users/" + user.uid, {{"userType", "client"},
                                                                {"registeredBy", clinician.uid},
                                                                {"subscriptionExpiration", "2030-12-31"},
                                                                {"firstName", "Client"},
                                                                {"lastName", std::to_string(c)},
                                                                {"email", email}})) {
      return false;
    }
    mUsers.push_back(user);
  }
  // Signed up on its own: no userType, no registeredBy.
  return signUp("solo@load.example", mSolo);
}

bool Run::Prepare() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = (tmp && *tmp ? std::string(tmp) : std::string("/tmp")) + "/orvel-pg-load-XXXXXX";
  if (!mkdtemp(base.data())) {
    std::fprintf(stderr, "orvel-pg-load: cannot make a temporary folder in %s\n", base.c_str());
    return false;
  }
  mWork = base;
  if (mOptions.postgres.empty()) {
    if (!StartPostgres()) return false;
  } else {
    mServerUrl = mOptions.postgres;
  }
  mDatabase = "orvel_load_" + std::to_string(getpid());
  PGconn* admin = PQconnectdb(mServerUrl.c_str());
  const bool made = PQstatus(admin) == CONNECTION_OK && Exec(admin, "CREATE DATABASE " + mDatabase);
  if (PQstatus(admin) != CONNECTION_OK) std::fprintf(stderr, "orvel-pg-load: %s", PQerrorMessage(admin));
  PQfinish(admin);
  if (!made) {
    mDatabase.clear();
    return false;
  }
  mUrl = mServerUrl.substr(0, mServerUrl.rfind('/') + 1) + mDatabase;
  return StartServer() && SetUpUsers();
}

std::optional<Figures> Run::Pgbench(const std::string& name, const std::string& script) {
  const auto scriptFile = mWork / "pgbench.sql";
  const auto outFile = mWork / "pgbench.out";
  std::ofstream(scriptFile) << script;
  const std::string bin = PostgresBin();
  const int jobs = std::max(1, std::min(mOptions.connections, 8));
  Children::Options options;
  options.logFile = outFile.string();
  const pid_t pid = mChildren->Start(
      {bin + "/pgbench", "-n", "-c", std::to_string(mOptions.connections), "-j", std::to_string(jobs), "-T",
       std::to_string(std::max(1, static_cast<int>(mOptions.seconds + 0.5))), "-r", "-f", scriptFile.string(),
       mUrl},
      options);
  if (pid >= 0) std::fprintf(stderr, "orvel-pg-load: started pgbench (pid %d)\n", pid);
  if (pid < 0 || mChildren->Wait(pid) != 0) {
    std::fprintf(stderr, "orvel-pg-load: pgbench failed:\n");
    PrintLog(outFile.string());
    return std::nullopt;
  }
  std::ifstream in(outFile);
  std::string line;
  Figures figures{name};
  while (std::getline(in, line)) {
    if (line.rfind("tps = ", 0) == 0) figures.perSecond = std::atof(line.c_str() + 6);
    if (line.rfind("latency average = ", 0) == 0) figures.p50Ms = std::atof(line.c_str() + 18);
    if (line.rfind("number of failed transactions: ", 0) == 0) figures.errors = std::atol(line.c_str() + 31);
  }
  figures.p99Ms = -1;  // pgbench reports the average only (shown in the p50 column)
  return figures;
}

std::vector<Figures> Run::LoadServers(size_t count) {
  const int n = mOptions.connections;
  const std::string label = std::to_string(count) + (count == 1 ? " server " : " servers");
  std::vector<std::unique_ptr<HttpConnection>> pool;
  for (int c = 0; c < n; ++c)
    pool.push_back(std::make_unique<HttpConnection>(mServers[static_cast<size_t>(c) % count].port));
  std::vector<Figures> figures;
  std::fprintf(stderr, "orvel-pg-load: running %s\n", label.c_str());
  auto put = [&](const User& user, int c, const std::string& key, long i) {
    const std::string target = "/db/users/" + user.uid + "/stats/" + key + ".json?auth=" + user.token;
    return pool[static_cast<size_t>(c)]->Send("PUT", target, std::to_string(i)) == 200;
  };
  figures.push_back(
      Drive(label + " PUT, " + std::to_string(n) + " users", n, mOptions.seconds, [&](int c, long i) {
        return put(mUsers[static_cast<size_t>(c)], c, "k" + std::to_string(i % 100), i);
      }));
  figures.push_back(Drive(label + " PUT, 1 user", n, mOptions.seconds, [&](int c, long i) {
    return put(mSolo, c, "c" + std::to_string(c) + "k" + std::to_string(i % 100), i);
  }));
  figures.push_back(
      Drive(label + " GET, " + std::to_string(n) + " users", n, mOptions.seconds, [&](int c, long i) {
        const User& user = mUsers[static_cast<size_t>(c)];
        const std::string target =
            "/db/users/" + user.uid + "/stats/k" + std::to_string(i % 100) + ".json?auth=" + user.token;
        return pool[static_cast<size_t>(c)]->Send("GET", target, "") == 200;
      }));
  return figures;
}

void Run::Measure() {
  // pgbench on the rows the servers' users write and read: client i is user i, as on HTTP.
  std::string uids = "ARRAY[";
  for (size_t i = 0; i < mUsers.size(); ++i) uids += (i ? ",'" : "'") + mUsers[i].uid + "'";
  uids += "]";
  const std::string row = "'users/' || (" + uids + ")[:client_id + 1] || '/stats/k' || :k";
  const std::string upsert = "\\set k random(0, 99)\nINSERT INTO tree(path, value) VALUES (" + row +
                             ", '12') ON CONFLICT (path) DO UPDATE SET value = EXCLUDED.value;\n";
  const std::string read = "\\set k random(0, 99)\nSELECT value FROM tree WHERE path = " + row + ";\n";

  std::printf("orvel-pg-load: %d connections, %.0f s per phase, %u cores, load average %s\n",
              mOptions.connections, mOptions.seconds, std::thread::hardware_concurrency(),
              LoadAverage().c_str());
  std::fflush(stdout);
  std::vector<Figures> all;
  std::vector<Figures> baseline;
  std::fprintf(stderr, "orvel-pg-load: running pgbench\n");
  for (const auto& [name, script] :
       {std::pair{"pgbench upsert (before)", upsert}, {"pgbench read (before)", read}}) {
    if (auto f = Pgbench(name, script)) baseline.push_back(*f);
  }
  std::vector<std::vector<Figures>> perCount;
  for (int count : mOptions.servers) {
    while (mServers.size() < static_cast<size_t>(count)) {
      if (!StartServer()) return;
    }
    perCount.push_back(LoadServers(static_cast<size_t>(count)));
  }
  for (const auto& [name, script] :
       {std::pair{"pgbench upsert (after)", upsert}, {"pgbench read (after)", read}}) {
    if (auto f = Pgbench(name, script)) baseline.push_back(*f);
  }

  std::printf("%-32s %12s %10s %10s %8s\n", "load", "per second", "p50 ms", "p99 ms", "errors");
  auto print = [](const Figures& f) {
    std::printf(
        "%-32s %12.0f %10.2f %10s %8ld\n", f.name.c_str(), f.perSecond, f.p50Ms,
        f.p99Ms < 0 ? "-" : std::to_string(f.p99Ms).substr(0, std::to_string(f.p99Ms).find('.') + 3).c_str(),
        f.errors);
  };
  for (const Figures& f : baseline) print(f);
  for (const auto& group : perCount) {
    for (const Figures& f : group) print(f);
  }
  std::printf("(pgbench p50 column: its average latency)\nload average at the end: %s\n",
              LoadAverage().c_str());

  auto mean = [&](const char* prefix) {
    double sum = 0;
    int n = 0;
    for (const Figures& f : baseline) {
      if (f.name.rfind(prefix, 0) == 0) {
        sum += f.perSecond;
        ++n;
      }
    }
    return n ? sum / n : 0.0;
  };
  const double upsertTps = mean("pgbench upsert");
  const double readTps = mean("pgbench read");
  auto verdict = [](const std::string& what, double value, double base, double goal) {
    const double ratio = base > 0 ? value / base : 0;
    std::printf("%-58s %8.0f / %8.0f = %5.2fx (goal >= %.1fx) %s\n", what.c_str(), value, base, ratio, goal,
                ratio >= goal ? "met" : "NOT MET");
  };
  double firstPut = 0;
  int firstCount = 0;
  for (size_t g = 0; g < perCount.size(); ++g) {
    const int count = mOptions.servers[g];
    const double put = perCount[g][0].perSecond;
    const std::string label = std::to_string(count) + (count == 1 ? " server" : " servers");
    if (g == 0) {
      firstPut = put;
      firstCount = count;
    }
    if (count == 1) verdict(label + ": PUT, many users / pgbench upsert", put, upsertTps, 0.5);
    if (g > 0 && firstCount == 1 && (count == 2 || count == 4)) {
      verdict(label + ": PUT, many users / 1 server's", put, firstPut, count == 2 ? 1.8 : 3.0);
    }
    verdict(label + ": PUT, 1 user / PUT, many users", perCount[g][1].perSecond, put, 0.5);
    verdict(label + ": GET, many users / pgbench read", perCount[g][2].perSecond, readTps, 0.5);
  }
}

void Run::TearDown() {
  std::lock_guard lock(mTearDownMutex);
  if (mTornDown) return;
  mTornDown = true;
  if (mChildren) mChildren->StopAll();
  if (!mOptions.postgres.empty() && !mDatabase.empty()) {
    PGconn* admin = PQconnectdb(mServerUrl.c_str());
    if (PQstatus(admin) == CONNECTION_OK)
      Exec(admin, "DROP DATABASE IF EXISTS " + mDatabase + " WITH (FORCE)");
    PQfinish(admin);
  }
  std::error_code ignored;
  if (!mWork.empty()) std::filesystem::remove_all(mWork, ignored);
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  const std::optional<Options> options = ParseOptions(argc, argv, status);
  if (!options) return status;
  Run run(*options);
  Children children([&run] { run.TearDown(); });
  run.SetChildren(&children);
  const bool ready = run.Prepare();
  if (ready) run.Measure();
  run.TearDown();
  return ready ? 0 : 1;
}
