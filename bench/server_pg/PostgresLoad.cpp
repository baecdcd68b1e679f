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
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// The tool parses its options, then one Run prepares a temporary folder, a PostgreSQL database, a
// first orvel-cloud process and signed-up users, measures, and takes it all down again. Measuring
// runs pgbench, then four HTTP phases for each server count, then pgbench again, and prints tables
// and goal checks from the collected figures. Each phase is wrapped in two samples of cumulative
// CPU and statement counters, whose difference is divided by the requests done. Later steps need
// the users, the database and the order in which the phases return their figures, so the sequence
// matters. Teardown may be entered from main or from the callback given to Children, and its work
// runs once.
constexpr const char* kUsage = R"(usage: orvel-pg-load [options]

Load on orvel-cloud with the PostgreSQL store from real signed-in users: PUTs of one small
value from many users (one per connection), PUTs from one user on every connection, small
GETs and PATCHes of four leaves (two increments, two values), on 1, 2 and 4 server processes
sharing one database; beside them, pgbench's upserts, point reads and four-row writes (one
transaction) on the same rows of the same table, run before and after the servers' load.

  --seconds S            length of each load phase (default 10)
  --connections N        concurrent connections (default 64)
  --servers LIST         server process counts to measure, in order (default 1,2,4)
  --server-threads N     request threads per server (default: the server's own)
  --server-read-threads N  read threads per server (default: the server's own)
  --store-connections N  database connections per server (default: the server's own)
  --postgres URL         an existing PostgreSQL server (a database of its own is made in it
                         and dropped afterwards); ORVEL_TEST_POSTGRES_URL sets it too. Without
                         it a PostgreSQL server of its own is started in a temporary folder.
  --postgres-cpus LIST   cores for the PostgreSQL server it starts (e.g. 2-6)
  --load-cpus LIST       cores for the load generator itself and pgbench
  --server-cpus LIST     cores for the orvel-cloud processes: each configuration's servers
                         share them evenly (the same CPU in all), or see --cpus-per-server;
                         each server runs one I/O thread per core it has
  --cpus-per-server N    each server gets N cores of its own from --server-cpus instead (the
                         CPU grows with the servers, as on machines of their own)
  --help                 this text; nothing is started

Each phase's figure is requests (or transactions) per second with their p50/p99 latency, and
what one request cost: CPU microseconds of PostgreSQL (when it started the server itself), of
the orvel-cloud processes and of the load generator (pgbench for its rows), and statements
the database ran (pg_stat_statements, loaded in the server it starts).
Whatever it starts ends with it, also on SIGINT, SIGTERM and the death of its parent.
)";

// StartServer hands this to each server in its environment and SetUpUsers sends it back in the
// auth parameter, so both must use this one constant or the admin writes are refused and the run
// ends before any load.
constexpr const char* kAdminToken = "load-admin-token-0123456789abcdef01234567";

// Zero and empty mean "not given": StartServer then leaves the matching flag out, an empty core
// list means no pinning, and an empty PostgreSQL URL makes Prepare start a server of its own.
struct Options {
  double seconds = 10;
  int connections = 64;
  std::vector<int> servers = {1, 2, 4};
  int serverThreads = 0;
  int serverReadThreads = 0;
  int storeConnections = 0;
  std::string postgres;
  std::vector<int> postgresCpus;
  std::vector<int> loadCpus;
  std::vector<int> serverCpus;
  int cpusPerServer = 0;
};

// "2-6,9" as {2, 3, 4, 5, 6, 9}; nothing when it does not parse.
std::optional<std::vector<int>> CpuList(const std::string& text) {
  std::vector<int> cpus;
  std::stringstream list(text);
  std::string item;
  while (std::getline(list, item, ',')) {
    int low = 0, high = 0;
    char dash = 0;
    // For "2-6" the first read takes 2 and stops at the dash, the character read takes the dash
    // and the last read takes 6. For "9" the character read fails, so high keeps the value of low
    // and the range is one core.
    std::stringstream range(item);
    if (!(range >> low)) return std::nullopt;
    high = low;
    if (range >> dash) {
      if (dash != '-' || !(range >> high)) return std::nullopt;
    }
    // A cpu_set_t holds cores 0 to 1023, and main passes these numbers straight to CPU_SET, so a
    // larger one must not get through. A backward range such as 6-2 also rejects the whole list.
    if (low < 0 || high < low || high > 1023) return std::nullopt;
    for (int cpu = low; cpu <= high; ++cpu) cpus.push_back(cpu);
  }
  if (cpus.empty()) return std::nullopt;
  return cpus;
}

// The reverse of CpuList without joining ranges: {2, 3, 4} becomes "2,3,4". It serves only the
// printed reports.
std::string CpuText(const std::vector<int>& cpus) {
  std::string text;
  for (size_t i = 0; i < cpus.size(); ++i) {
    if (i) text += ',';
    text += std::to_string(cpus[i]);
  }
  return text;
}

// Answers the options, or nothing after printing why (exit status in `status`).
std::optional<Options> ParseOptions(int argc, char** argv, int& status) {
  Options options;
  // Read before the arguments, so a --postgres given on the command line replaces the value from
  // the environment.
  if (const char* url = std::getenv("ORVEL_TEST_POSTGRES_URL")) options.postgres = url;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      std::fputs(kUsage, stdout);
      status = 0;
      return std::nullopt;
    }
    // This comes after the help check because --help stands alone; any other last argument without
    // a value ends here.
    if (i + 1 >= argc) {
      std::fprintf(stderr, "orvel-pg-load: %s needs a value (see --help)\n", flag.c_str());
      status = 2;
      return std::nullopt;
    }
    const std::string value = argv[++i];
    char* end = nullptr;
    // The whole text must be a number: "10" passes, while "10s" leaves characters behind and gives
    // nothing. Callers that need an integer cut the fraction off, so 2.7 connections become 2.
    auto number = [&](double low) -> std::optional<double> {
      const double n = std::strtod(value.c_str(), &end);
      if (end == value.c_str() || *end != '\0' || n < low) return std::nullopt;
      return n;
    };
    std::optional<double> n;
    // The number is parsed inside the condition, so a known flag with a bad value matches no
    // branch and falls through to the last one. That is why its message covers both an unknown
    // option and a bad value.
    if (flag == "--seconds" && (n = number(0.1))) {
      options.seconds = *n;
    } else if (flag == "--connections" && (n = number(1))) {
      options.connections = static_cast<int>(*n);
    } else if (flag == "--server-threads" && (n = number(4))) {
      options.serverThreads = static_cast<int>(*n);
    } else if (flag == "--server-read-threads" && (n = number(1))) {
      options.serverReadThreads = static_cast<int>(*n);
    } else if (flag == "--store-connections" && (n = number(1))) {
      options.storeConnections = static_cast<int>(*n);
    } else if (flag == "--postgres") {
      options.postgres = value;
    } else if (flag == "--postgres-cpus" || flag == "--load-cpus" || flag == "--server-cpus") {
      const auto cpus = CpuList(value);
      if (!cpus) {
        std::fprintf(stderr, "orvel-pg-load: %s takes cores like 2-6,9\n", flag.c_str());
        status = 2;
        return std::nullopt;
      }
      (flag == "--postgres-cpus" ? options.postgresCpus
       : flag == "--load-cpus"   ? options.loadCpus
                                 : options.serverCpus) = *cpus;
    } else if (flag == "--cpus-per-server" && (n = number(1))) {
      options.cpusPerServer = static_cast<int>(*n);
    } else if (flag == "--servers") {
      // The defaults go first, so the given list replaces 1,2,4 instead of adding to it. One bad
      // item empties the list again and stops the loop: "1,x,4" reads x as 0, which is below 1,
      // and the whole option is refused.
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
  // Checked after the loop, since the three options involved may come in any order. The largest
  // count decides, not the sum, because configurations run one after another: counts 1,2,4 with 2
  // cores each need 8 cores. ServersFor slices the core list without a check of its own and relies
  // on this one.
  if (options.cpusPerServer > 0) {
    int most = 0;
    for (int count : options.servers) most = std::max(most, count);
    if (options.serverCpus.size() < static_cast<size_t>(most * options.cpusPerServer)) {
      std::fprintf(stderr,
                   "orvel-pg-load: --cpus-per-server %d for %d servers needs that many --server-cpus\n",
                   options.cpusPerServer, most);
      status = 2;
      return std::nullopt;
    }
  }
  return options;
}

// CPU time of a process in clock ticks from /proc (with `waited`, also that of its children it
// has reaped); 0 when it is gone.
int64_t ProcessTicks(pid_t pid, bool waited, pid_t* parent = nullptr) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The process name stands in parentheses and may itself contain spaces or a closing parenthesis,
  // so the last one in the text marks its end. Splitting the whole line on spaces would shift the
  // fields for such names.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::stringstream fields(text.substr(close + 2));
  std::vector<std::string> f;
  std::string field;
  while (fields >> field && f.size() < 15) f.push_back(field);
  if (f.size() < 15) return 0;
  // After the name: state, ppid, ..., utime (12th), stime, cutime, cstime.
  if (parent) *parent = static_cast<pid_t>(std::atol(f[1].c_str()));
  // The vector starts at the third field of the stat line, so index 11 is user time and 12 is
  // system time. The next two hold the same for reaped children.
  int64_t ticks = std::atoll(f[11].c_str()) + std::atoll(f[12].c_str());
  if (waited) ticks += std::atoll(f[13].c_str()) + std::atoll(f[14].c_str());
  return ticks;
}

// A PostgreSQL server's CPU time: the postmaster with every child it reaped, and its live
// children (the sessions).
int64_t ServerTreeTicks(pid_t postmaster) {
  // When a session ends and the postmaster reaps it, its time moves from the session's own entry
  // into the postmaster's children total. Adding both parts therefore keeps the sum steady while
  // sessions come and go.
  int64_t ticks = ProcessTicks(postmaster, true);
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    // Only the all-digit names under /proc are processes; the others are skipped before the
    // conversion to a number.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // Reset for each entry: if the process has vanished, ProcessTicks returns early without
    // writing the parent, and the zero keeps it from matching the postmaster.
    pid_t parent = 0;
    const int64_t own = ProcessTicks(static_cast<pid_t>(std::atol(name.c_str())), true, &parent);
    if (parent == postmaster) ticks += own;
  }
  return ticks;
}

// User and system time together, in microseconds. With RUSAGE_CHILDREN the kernel counts only
// children that have ended and been waited for, so pgbench's time appears once its process has
// been collected.
int64_t RusageMicros(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto us = [](const timeval& t) { return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_usec; };
  return us(usage.ru_utime) + us(usage.ru_stime);
}

// The port in the zeroed address is 0, which lets the kernel pick an unused one; getsockname then
// tells which. The socket is closed before returning so that the process about to be started can
// bind the port itself.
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

// Goes through the versioned folders and keeps the greatest path, compared as text, that contains
// a postgres binary: with 15 and 16 installed, 16 wins. The answer is empty when there is none.
std::string PostgresBin() {
  std::string best;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored)) {
    const std::string bin = entry.path().string() + "/bin";
    if (std::filesystem::exists(bin + "/postgres") && bin > best) best = bin;
  }
  return best;
}

// Accepts both a plain command and a query that returns rows. A failure is printed with its SQL
// and reported to the caller, and the result is freed on both paths.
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
  // Set after construction because the two objects need each other: the Children object is built
  // with a callback that refers to this Run. It has to be set before Prepare, which starts
  // processes through it.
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

  // What the parts have spent so far; see Cost.
  struct Usage {
    int64_t postgresTicks = 0;
    int64_t serverTicks = 0;
    int64_t loadMicros = 0;
    // Negative means the counter was not read, which Measured tells apart from a true count of
    // zero. The other members are running totals, so only the difference of two samples means
    // anything.
    double statements = -1;
  };
  bool StartPostgres();
  bool StartServer(const std::vector<int>& cpus = {});
  // Exactly `count` servers, each on its share of --server-cpus (restarted when they are set).
  bool ServersFor(size_t count);
  bool SetUpUsers();
  Usage Sample();
  // Runs one phase and adds what each request cost to its figures.
  Figures Measured(const std::function<Figures()>& phase);
  std::optional<Figures> Pgbench(const std::string& name, const std::string& script);
  std::vector<Figures> LoadServers(size_t count);
  Options mOptions;
  // Not owned; it points at the object in main, which is destroyed before this Run.
  Children* mChildren = nullptr;
  std::filesystem::path mWork;
  std::string mServerUrl;  // database "postgres" of the PostgreSQL server used
  // Empty until CREATE DATABASE has succeeded, so TearDown drops only a database this run made.
  std::string mDatabase;
  std::string mUrl;  // the run's own database
  // Stays -1 when an existing server is used through --postgres; Sample and Measured then leave
  // PostgreSQL's CPU cost unmeasured.
  pid_t mPostgres = -1;
  // The order matters: LoadServers sends its connections to the first `count` entries.
  std::vector<Server> mServers;
  std::vector<User> mUsers;  // one per connection, with full records
  User mSolo;                // a self-signed-up user with no record
  std::mutex mTearDownMutex;
  bool mTornDown = false;
  PGconn* mMonitor = nullptr;  // reads pg_stat_statements between phases
  bool mStatements = false;
};

bool Run::StartPostgres() {
  const std::string bin = PostgresBin();
  if (bin.empty()) {
    std::fprintf(stderr, "orvel-pg-load: PostgreSQL server binaries not found (/usr/lib/postgresql/*/bin)\n");
    return false;
  }
  // The data folder must exist and carry its owner and mode before initdb runs, because initdb and
  // the server run as that owner and PostgreSQL rejects a data folder open to everyone.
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
    // mkdtemp made the work folder for its owner alone. The postgres user needs the execute bit to
    // pass through it to the data folder, but gets no right to list it.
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
  // The same options are reused, so the switch to the postgres user carries over from initdb. The
  // new log file makes a failed start print the server's own output, and the cores are set only
  // now, leaving initdb unpinned.
  as.logFile = (mWork / "postgres.log").string();
  as.stopSignal = SIGINT;  // fast shutdown: ends the sessions, then stops
  as.cpus = mOptions.postgresCpus;
  // Durable commits as in production; room for every server's pool and pgbench's clients.
  mPostgres = mChildren->Start({bin + "/postgres",
                                "-D",
                                data.string(),
                                "-c",
                                "listen_addresses=127.0.0.1",
                                "-p",
                                std::to_string(port),
                                "-k",
                                data.string(),
                                "-c",
                                "fsync=on",
                                "-c",
                                "synchronous_commit=on",
                                "-c",
                                "max_connections=800",
                                "-c",
                                "shared_buffers=256MB",
                                "-c",
                                "logging_collector=off",
                                "-c",
                                "shared_preload_libraries=pg_stat_statements"},
                               as);
  if (mPostgres < 0) return false;
  std::fprintf(stderr, "orvel-pg-load: started postgres (pid %d)\n", mPostgres);
  mServerUrl = "postgresql://orvel@127.0.0.1:" + std::to_string(port) + "/postgres";
  // Asks every 50 ms until the server accepts connections. A process that has already ended breaks
  // the wait at once instead of using up the 60 seconds.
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

// The server joins mServers only after it has answered a request, so its number in the folder and
// log names is the current size plus one. ServersFor may empty the list, after which numbering
// starts at 1 again and the same names are reused.
bool Run::StartServer(const std::vector<int>& cpus) {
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
  if (mOptions.serverReadThreads > 0) {
    args.insert(args.end(), {"--read-threads", std::to_string(mOptions.serverReadThreads)});
  }
  if (mOptions.storeConnections > 0) {
    args.insert(args.end(), {"--store-connections", std::to_string(mOptions.storeConnections)});
  }
  // Pinned to 4 cores, the server gets --io-threads 4; unpinned, the flag is left out.
  if (!cpus.empty()) args.insert(args.end(), {"--io-threads", std::to_string(cpus.size())});
  Children::Options options;
  options.cpus = cpus;
  options.env = {std::string("ORVEL_ADMIN_TOKEN=") + kAdminToken};
  options.logFile = (mWork / ("server-" + std::to_string(mServers.size() + 1) + ".log")).string();
  server.pid = mChildren->Start(args, options);
  if (server.pid < 0) return false;
  std::fprintf(stderr, "orvel-pg-load: started orvel-cloud (pid %d)\n", server.pid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Each try opens a new connection and counts only a 200 as ready. The wait ends early if the
  // process has gone, and gives up after 30 seconds.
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

bool Run::ServersFor(size_t count) {
  // Without pinning, running servers are kept and only the missing ones are added: going from 1 to
  // 2 to 4 starts one, then two more. Nothing is stopped here.
  if (mOptions.serverCpus.empty()) {
    while (mServers.size() < count) {
      if (!StartServer()) return false;
    }
    return true;
  }
  // A server gets its cores and its I/O thread count when it starts, so a new division needs new
  // processes. They are stopped first so that the old ones do not share cores with the new.
  for (const Server& server : mServers) mChildren->Stop(server.pid);
  mServers.clear();
  const std::vector<int>& all = mOptions.serverCpus;
  for (size_t i = 0; i < count; ++i) {
    std::vector<int> mine;
    if (mOptions.cpusPerServer > 0) {
      // Server i takes the slice from i * N up to (i + 1) * N: with N = 2, the third server gets
      // the entries at index 4 and 5. ParseOptions has made sure the list is long enough for the
      // largest count.
      const auto per = static_cast<size_t>(mOptions.cpusPerServer);
      mine.assign(all.begin() + static_cast<long>(i * per), all.begin() + static_cast<long>((i + 1) * per));
    } else if (count <= all.size()) {
      // An even share of the same cores for every configuration.
      const size_t per = all.size() / count;
      mine.assign(all.begin() + static_cast<long>(i * per), all.begin() + static_cast<long>((i + 1) * per));
    } else {
      // With more servers than cores, each gets a single core in turn: four servers on cores 8 and
      // 9 run on 8, 9, 8, 9.
      mine = {all[i % all.size()]};
    }
    std::fprintf(stderr, "orvel-pg-load: server %zu of %zu on cores %s\n", i + 1, count,
                 CpuText(mine).c_str());
    if (!StartServer(mine)) return false;
  }
  return true;
}

// Reads the running totals at one moment. The servers are read without their reaped children,
// PostgreSQL with them, because its sessions are processes of their own.
Run::Usage Run::Sample() {
  Usage usage;
  if (mPostgres > 0) usage.postgresTicks = ServerTreeTicks(mPostgres);
  for (const Server& server : mServers) usage.serverTicks += ProcessTicks(server.pid, false);
  usage.loadMicros = RusageMicros(RUSAGE_SELF) + RusageMicros(RUSAGE_CHILDREN);
  if (mStatements) {
    // Only this run's own database is counted, so activity in other databases of a shared
    // PostgreSQL server does not enter. The coalesce gives 0 instead of null when there is no row
    // yet.
    PGresult* result = PQexec(mMonitor,
                              "SELECT coalesce(sum(calls), 0) FROM pg_stat_statements WHERE dbid = "
                              "(SELECT oid FROM pg_database WHERE datname = current_database())");
    if (PQresultStatus(result) == PGRES_TUPLES_OK) usage.statements = std::atof(PQgetvalue(result, 0, 0));
    PQclear(result);
  }
  return usage;
}

// Turns any phase into cost per request: sample, run, sample, divide. Servers must not be started
// or stopped inside a phase, since their totals would then no longer be comparable.
Figures Run::Measured(const std::function<Figures()>& phase) {
  const Usage before = Sample();
  Figures figures = phase();
  const Usage after = Sample();
  // Nothing was completed, so there is nothing to divide by; the costs stay negative and print as
  // a dash.
  if (figures.done <= 0) return figures;
  const double n = static_cast<double>(figures.done);
  // With 100 clock ticks per second one tick is 10000 us, so 250 ticks spread over 50000 requests
  // come to 50 us each.
  const double tickUs = 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
  if (mPostgres > 0)
    figures.postgresUs = static_cast<double>(after.postgresTicks - before.postgresTicks) * tickUs / n;
  if (!mServers.empty())
    figures.serverUs = static_cast<double>(after.serverTicks - before.serverTicks) * tickUs / n;
  figures.loadUs = static_cast<double>(after.loadMicros - before.loadMicros) / n;
  // (The two samples' own statements are left out.)
  if (before.statements >= 0 && after.statements >= 0)
    figures.statements = std::max(0.0, after.statements - before.statements - 1) / n;
  return figures;
}

// Everything goes through the first server over one connection. The others see the same users
// because they share the database.
bool Run::SetUpUsers() {
  HttpConnection http(mServers.front().port);
  auto signUp = [&](const std::string& email, User& user) {
    std::string body;
    const int status = http.Send(
        "POST", "/auth/v1/accounts:signUp?key=load",
        Json{{"email", email}, {"password", "load-password-1"}, {"returnSecureToken", true}}.dump(), &body);
    // Parsing without exceptions turns an empty or broken body into a value that is not an object,
    // so a bad answer ends in the message below instead of a throw.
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
  // The clinician comes first because each client's record names that uid in registeredBy.
  if (!signUp("clinician@load.example", clinician) ||
      !adminPut("users/" + clinician.uid, {{"userType", "clinician"},
                                           {"firstName", "Cleo"},
                                           {"lastName", "Load"},
                                           {"email", "clinician@load.example"}})) {
    return false;
  }
  // One user per connection: LoadServers gives thread c user c, and pgbench's client c picks the
  // same entry, so both lists must have the same length and order.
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

// The order is fixed: folder, PostgreSQL, database, monitor, server, users, each needing the one
// before. On failure it returns at once and leaves what it has made to TearDown, which main calls
// in either case.
bool Run::Prepare() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = (tmp && *tmp ? std::string(tmp) : std::string("/tmp")) + "/orvel-pg-load-XXXXXX";
  // mkdtemp writes the chosen letters over the X's in place, so it needs the string's own buffer,
  // and afterwards `base` holds the real path.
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
  // The process id keeps two runs against the same PostgreSQL server from choosing the same
  // database name at the same time.
  mDatabase = "orvel_load_" + std::to_string(getpid());
  PGconn* admin = PQconnectdb(mServerUrl.c_str());
  const bool made = PQstatus(admin) == CONNECTION_OK && Exec(admin, "CREATE DATABASE " + mDatabase);
  if (PQstatus(admin) != CONNECTION_OK) std::fprintf(stderr, "orvel-pg-load: %s", PQerrorMessage(admin));
  PQfinish(admin);
  if (!made) {
    // Cleared so that TearDown does not drop a database of that name which this run did not
    // create.
    mDatabase.clear();
    return false;
  }
  // Replaces the part after the last slash: ".../postgres" becomes ".../orvel_load_4711" for
  // process 4711.
  mUrl = mServerUrl.substr(0, mServerUrl.rfind('/') + 1) + mDatabase;
  mMonitor = PQconnectdb(mUrl.c_str());
  if (PQstatus(mMonitor) == CONNECTION_OK) {
    // Only where the server has the module loaded (the one started here has).
    PGresult* made = PQexec(mMonitor, "CREATE EXTENSION IF NOT EXISTS pg_stat_statements");
    mStatements = PQresultStatus(made) == PGRES_COMMAND_OK;
    PQclear(made);
    if (mStatements) {
      // Creating the extension can succeed on a server that has not preloaded the module, and the
      // view then fails when it is read. Only a real read shows that counting works.
      PGresult* probe = PQexec(mMonitor, "SELECT 1 FROM pg_stat_statements LIMIT 1");
      mStatements = PQresultStatus(probe) == PGRES_TUPLES_OK;
      PQclear(probe);
    }
  }
  if (!mStatements) std::fprintf(stderr, "orvel-pg-load: no pg_stat_statements: statement counts left out\n");
  return StartServer() && SetUpUsers();
}

// Runs the script with one pgbench client per connection and reads the figures from its printed
// summary. A failure gives nothing, and Measure then leaves that row out and carries on.
std::optional<Figures> Run::Pgbench(const std::string& name, const std::string& script) {
  const auto scriptFile = mWork / "pgbench.sql";
  const auto outFile = mWork / "pgbench.out";
  std::ofstream(scriptFile) << script;
  const std::string bin = PostgresBin();
  // pgbench spreads its clients over these threads: at most 8, and never more than there are
  // clients.
  const int jobs = std::max(1, std::min(mOptions.connections, 8));
  Children::Options options;
  options.logFile = outFile.string();
  // The -n flag skips the vacuum of pgbench's standard tables, which this database does not have.
  // The time is passed as whole seconds, at least one: 2.5 becomes 3 and 0.1 becomes 1.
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
  // Its sessions end with it: let the postmaster reap them, so their CPU time is counted once.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::ifstream in(outFile);
  std::string line;
  Figures figures{name};
  // Each offset is the length of the prefix just matched, so changing a prefix means changing its
  // number too. Lines that match none of them are ignored.
  while (std::getline(in, line)) {
    if (line.rfind("tps = ", 0) == 0) figures.perSecond = std::atof(line.c_str() + 6);
    if (line.rfind("latency average = ", 0) == 0) figures.p50Ms = std::atof(line.c_str() + 18);
    if (line.rfind("number of failed transactions: ", 0) == 0) figures.errors = std::atol(line.c_str() + 31);
    if (line.rfind("number of transactions actually processed: ", 0) == 0)
      figures.done = std::atol(line.c_str() + 43);
  }
  figures.p99Ms = -1;  // pgbench reports the average only (shown in the p50 column)
  return figures;
}

// Returns four figures in a fixed order: PUT by many users, PUT by one user, GET, PATCH. Measure
// picks them by index, so a phase added or moved here must be changed there as well.
std::vector<Figures> Run::LoadServers(size_t count) {
  const int n = mOptions.connections;
  const std::string label = std::to_string(count) + (count == 1 ? " server " : " servers");
  // Connection c belongs to thread c alone, so requests need no lock. They are dealt out in turn:
  // 64 connections on 4 servers make 16 each.
  std::vector<std::unique_ptr<HttpConnection>> pool;
  for (int c = 0; c < n; ++c)
    pool.push_back(std::make_unique<HttpConnection>(mServers[static_cast<size_t>(c) % count].port));
  std::vector<Figures> figures;
  std::fprintf(stderr, "orvel-pg-load: running %s\n", label.c_str());
  // The value written is the request number itself, a valid JSON number, so the stored value
  // changes from write to write. Anything but a 200 counts as a failed request.
  auto put = [&](const User& user, int c, const std::string& key, long i) {
    const std::string target = "/db/users/" + user.uid + "/stats/" + key + ".json?auth=" + user.token;
    return pool[static_cast<size_t>(c)]->Send("PUT", target, std::to_string(i)) == 200;
  };
  // Fresh servers open their database connections and prepare their statements as the first
  // requests come: a second of both kinds first, not counted.
  Drive("warm-up", n, 1, [&](int c, long i) {
    const User& user = mUsers[static_cast<size_t>(c)];
    if (i % 2) return put(user, c, "k" + std::to_string(i % 100), i);
    return pool[static_cast<size_t>(c)]->Send(
               "GET", "/db/users/" + user.uid + "/stats/k0.json?auth=" + user.token, "") == 200;
  });
  // Keys repeat through i % 100, so each user works on at most 100 rows, k0 to k99, and later
  // writes replace values instead of growing the table. The GET phase below reads these same keys
  // and so has to come after this one.
  figures.push_back(Measured([&] {
    return Drive(label + " PUT, " + std::to_string(n) + " users", n, mOptions.seconds, [&](int c, long i) {
      return put(mUsers[static_cast<size_t>(c)], c, "k" + std::to_string(i % 100), i);
    });
  }));
  // All connections act as one user, but the connection number in the key keeps their rows apart:
  // connection 3 writes c3k0 to c3k99. They share the user, not the rows.
  figures.push_back(Measured([&] {
    return Drive(label + " PUT, 1 user", n, mOptions.seconds, [&](int c, long i) {
      return put(mSolo, c, "c" + std::to_string(c) + "k" + std::to_string(i % 100), i);
    });
  }));
  figures.push_back(Measured([&] {
    return Drive(label + " GET, " + std::to_string(n) + " users", n, mOptions.seconds, [&](int c, long i) {
      const User& user = mUsers[static_cast<size_t>(c)];
      const std::string target =
          "/db/users/" + user.uid + "/stats/k" + std::to_string(i % 100) + ".json?auth=" + user.token;
      return pool[static_cast<size_t>(c)]->Send("GET", target, "") == 200;
    });
  }));
  // A write of several leaves, as a played round's totals are sent: increments beside plain
  // values, each checked by the access rules.
  figures.push_back(Measured([&] {
    return Drive(label + " PATCH, " + std::to_string(n) + " users", n, mOptions.seconds, [&](int c, long i) {
      const User& user = mUsers[static_cast<size_t>(c)];
      const std::string round = "r" + std::to_string(i % 100);
      const std::string target = "/db/users/" + user.uid + "/stats.json?auth=" + user.token;
      // The keys are paths below stats, so one request writes four separate leaves. For i = 205
      // they are r5/reps, r5/sessions, r5/last and r5/counted/205; the last differs with each i,
      // while the other three are written again every 100 requests.
      const Json body = {{round + "/reps", {{".sv", {{"increment", 10}}}}},
                         {round + "/sessions", {{".sv", {{"increment", 1}}}}},
                         {round + "/last", i},
                         {round + "/counted/" + std::to_string(i), true}};
      return pool[static_cast<size_t>(c)]->Send("PATCH", target, body.dump()) == 200;
    });
  }));
  return figures;
}

void Run::Measure() {
  // pgbench on the rows the servers' users write and read: client i is user i, as on HTTP.
  std::string uids = "ARRAY[";
  for (size_t i = 0; i < mUsers.size(); ++i) uids += (i ? ",'" : "'") + mUsers[i].uid + "'";
  uids += "]";
  // pgbench numbers its clients from 0 and PostgreSQL arrays start at 1, hence the + 1. Client 0
  // with k = 42 gets 'users/', the first uid and '/stats/k42', the path the HTTP phases use.
  const std::string row = "'users/' || (" + uids + ")[:client_id + 1] || '/stats/k' || :k";
  const std::string upsert = "\\set k random(0, 99)\nINSERT INTO tree(path, value) VALUES (" + row +
                             ", '12') ON CONFLICT (path) DO UPDATE SET value = EXCLUDED.value;\n";
  const std::string read = "\\set k random(0, 99)\nSELECT value FROM tree WHERE path = " + row + ";\n";
  // The PATCH's four leaves in one transaction: two added to, two set.
  const std::string leaf = "'users/' || (" + uids + ")[:client_id + 1] || '/stats/r' || :k || ";
  // The first write stores the amount itself, later ones add to it: 10, 20, 30. The stored text is
  // cast to a number for the sum and back to text, so it must hold an integer.
  auto add = [&](const std::string& name, int amount) {
    return "INSERT INTO tree(path, value) VALUES (" + leaf + name + ", '" + std::to_string(amount) +
           "') ON CONFLICT (path) DO UPDATE SET value = (tree.value::bigint + " + std::to_string(amount) +
           ")::text;\n";
  };
  auto set = [&](const std::string& name, const std::string& value) {
    return "INSERT INTO tree(path, value) VALUES (" + leaf + name + ", '" + value +
           "') ON CONFLICT (path) DO UPDATE SET value = EXCLUDED.value;\n";
  };
  // k is drawn once for each transaction, so its four rows belong to the same round. Each client
  // stays below its own uid and does not wait for row locks of another.
  const std::string patch = "\\set k random(0, 99)\nBEGIN;\n" + add("'/reps'", 10) + add("'/sessions'", 1) +
                            set("'/last'", "7") + set("'/counted/' || :k", "true") + "COMMIT;\n";

  std::printf("orvel-pg-load: %d connections, %.0f s per phase, %u cores, load average %s\n",
              mOptions.connections, mOptions.seconds, std::thread::hardware_concurrency(),
              LoadAverage().c_str());
  auto cores = [](const std::vector<int>& cpus) { return cpus.empty() ? std::string("any") : CpuText(cpus); };
  std::printf("cores: PostgreSQL %s, load generator and pgbench %s, servers %s (%s)\n",
              cores(mOptions.postgresCpus).c_str(), cores(mOptions.loadCpus).c_str(),
              cores(mOptions.serverCpus).c_str(),
              mOptions.serverCpus.empty() ? "not pinned"
              : mOptions.cpusPerServer > 0
                  ? (std::to_string(mOptions.cpusPerServer) + " of its own each").c_str()
                  : "shared evenly by each configuration's servers");
  std::fflush(stdout);
  std::vector<Figures> all;
  std::vector<Figures> baseline;
  std::fprintf(stderr, "orvel-pg-load: running pgbench\n");
  // The name prefixes are used again below: mean and cost find their rows by "pgbench upsert",
  // "pgbench read" and "pgbench 4-row write", so these texts have to stay in step.
  for (const auto& [name, script] : {std::pair{"pgbench upsert (before)", upsert},
                                     {"pgbench read (before)", read},
                                     {"pgbench 4-row write (before)", patch}}) {
    // Measured needs a plain Figures, so a failed run passes an empty one through it, while this
    // optional remembers the failure and keeps the row out of the baseline.
    std::optional<Figures> f;
    const Figures measured = Measured([&] {
      f = Pgbench(name, script);
      return f.value_or(Figures{name});
    });
    if (f) baseline.push_back(measured);
  }
  std::vector<std::vector<Figures>> perCount;
  // One group is added for each count, in the order given, so a group's index is also the index of
  // its count in mOptions.servers.
  for (int count : mOptions.servers) {
    if (!ServersFor(static_cast<size_t>(count))) return;
    perCount.push_back(LoadServers(static_cast<size_t>(count)));
  }
  // The same scripts again, so that the baseline averages the machine's state on both sides of the
  // servers' load and a slow drift does not favour one side.
  for (const auto& [name, script] : {std::pair{"pgbench upsert (after)", upsert},
                                     {"pgbench read (after)", read},
                                     {"pgbench 4-row write (after)", patch}}) {
    std::optional<Figures> f;
    const Figures measured = Measured([&] {
      f = Pgbench(name, script);
      return f.value_or(Figures{name});
    });
    if (f) baseline.push_back(measured);
  }

  std::printf("%-32s %10s %8s %8s %6s %8s %8s %8s %8s\n", "load", "per second", "p50 ms", "p99 ms", "errors",
              "stmts", "pg us", "srv us", "load us");
  // Negative stands for "not measured" and prints as a dash, as with pgbench's p99 or the CPU of a
  // PostgreSQL server this run did not start.
  auto number = [](double value, int decimals) {
    if (value < 0) return std::string("-");
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return std::string(text);
  };
  auto print = [&](const Figures& f) {
    std::printf("%-32s %10.0f %8.2f %8s %6ld %8s %8s %8s %8s\n", f.name.c_str(), f.perSecond, f.p50Ms,
                number(f.p99Ms, 2).c_str(), f.errors, number(f.statements, 1).c_str(),
                number(f.postgresUs, 0).c_str(), number(f.serverUs, 0).c_str(), number(f.loadUs, 0).c_str());
  };
  for (const Figures& f : baseline) print(f);
  for (const auto& group : perCount) {
    for (const Figures& f : group) print(f);
  }
  std::printf(
      "(pgbench p50 column: its average latency; per request: stmts = statements the database ran, "
      "pg/srv/load us\n"
      " = CPU microseconds of PostgreSQL, of the orvel-cloud processes, of the load generator or pgbench)\n"
      "load average at the end: %s\n",
      LoadAverage().c_str());

  // Averages the runs before and after: 20000 and 18000 give 19000. If one of them failed the
  // other stands alone, and with none the result is 0.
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
  const double patchTps = mean("pgbench 4-row write");
  // A missing baseline gives a ratio of 0 and so "NOT MET", without a division by zero. With 11000
  // against 20000 and a goal of 0.5, the ratio is 0.55 and the goal is met.
  auto verdict = [](const std::string& what, double value, double base, double goal) {
    const double ratio = base > 0 ? value / base : 0;
    std::printf("%-58s %8.0f / %8.0f = %5.2fx (goal >= %.1fx) %s\n", what.c_str(), value, base, ratio, goal,
                ratio >= goal ? "met" : "NOT MET");
  };
  // Per request, what the database and the servers spent against what the database and
  // pgbench spent per transaction: where the time goes, whatever the machine's load.
  auto cost = [&](const char* prefix) {
    double pg = 0, client = 0, statements = 0;
    int n = 0;
    // Rows without a PostgreSQL CPU figure are left out of the average. If none remain, the -1
    // values make the loop below skip its comparison.
    for (const Figures& f : baseline) {
      if (f.name.rfind(prefix, 0) == 0 && f.postgresUs >= 0) {
        pg += f.postgresUs;
        client += f.loadUs;
        statements += f.statements;
        ++n;
      }
    }
    return n ? std::array<double, 3>{pg / n, client / n, statements / n} : std::array<double, 3>{-1, -1, -1};
  };
  const auto upsertCost = cost("pgbench upsert");
  const auto readCost = cost("pgbench read");
  const auto patchCost = cost("pgbench 4-row write");
  for (size_t g = 0; g < perCount.size(); ++g) {
    for (size_t phase = 0; phase < perCount[g].size(); ++phase) {
      const Figures& f = perCount[g][phase];
      // Phases 0 and 1 are both PUTs and are compared with the upsert, 2 with the read and 3 with
      // the four-row write, following the order in which LoadServers returns them.
      const auto& base = phase == 2 ? readCost : phase == 3 ? patchCost : upsertCost;
      if (f.postgresUs < 0 || base[0] <= 0) continue;
      std::printf(
          "%-32s PostgreSQL CPU %5.0f us = %4.1fx pgbench's %4.0f us; servers %5.0f us (pgbench %3.0f us)\n",
          f.name.c_str(), f.postgresUs, f.postgresUs / base[0], base[0], f.serverUs, base[1]);
    }
  }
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
    // Scaling is judged only when the list begins with one server, because the first group is the
    // base. Two servers must reach 1.8 times its rate and four 3.0 times; other counts get no
    // scaling line.
    if (g > 0 && firstCount == 1 && (count == 2 || count == 4)) {
      verdict(label + ": PUT, many users / 1 server's", put, firstPut, count == 2 ? 1.8 : 3.0);
    }
    verdict(label + ": PUT, 1 user / PUT, many users", perCount[g][1].perSecond, put, 0.5);
    verdict(label + ": GET, many users / pgbench read", perCount[g][2].perSecond, readTps, 0.5);
    // Printed without a goal, so this ratio is for information only.
    std::printf("%-58s %8.0f / %8.0f = %5.2fx\n",
                (label + ": PATCH, many users / pgbench 4-row write").c_str(), perCount[g][3].perSecond,
                patchTps, patchTps > 0 ? perCount[g][3].perSecond / patchTps : 0);
  }
}

void Run::TearDown() {
  // A second caller waits here until the first has finished and then finds the work done, so main
  // cannot leave while another thread is still taking things down.
  std::lock_guard lock(mTearDownMutex);
  if (mTornDown) return;
  mTornDown = true;
  if (mMonitor) PQfinish(mMonitor);
  mMonitor = nullptr;
  // The processes go before the database and the folder, because they hold connections to the one
  // and write logs and data into the other.
  if (mChildren) mChildren->StopAll();
  // Needed only on a PostgreSQL server that outlives the run; the data of one started here
  // disappears with the work folder. FORCE ends sessions that are still connected, which would
  // otherwise make the drop fail.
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
  if (!options->loadCpus.empty()) {
    // Before any thread: every load thread, and pgbench, inherit it.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    for (int cpu : options->loadCpus) CPU_SET(cpu, &cpus);
    if (sched_setaffinity(0, sizeof cpus, &cpus) != 0) {
      std::perror("orvel-pg-load: --load-cpus");
      return 2;
    }
  }
  // Declared before Children so that it is destroyed after it: the callback holds a reference to
  // this object, which must stay valid as long as Children exists.
  Run run(*options);
  Children children([&run] { run.TearDown(); });
  run.SetChildren(&children);
  const bool ready = run.Prepare();
  if (ready) run.Measure();
  // Called whether or not Prepare succeeded, since a failed start may already have made the
  // folder, processes or the database. The exit status is 1 when preparing failed.
  run.TearDown();
  return ready ? 0 : 1;
}
