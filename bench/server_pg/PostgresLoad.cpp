// Load on orvel-cloud with the PostgreSQL store: 32 concurrent clients on loopback against one
// and against two server processes sharing one database, beside the same durable single-row
// upserts sent straight to PostgreSQL with no server in front, all in one run.
//
//   build/bench/server_pg/orvel-pg-load [--seconds S] [--clients N] [--postgres URL]
//
// Without --postgres (or ORVEL_TEST_POSTGRES_URL) it starts a PostgreSQL server of its own with
// scripts/pg-test-server.sh in a temporary folder and stops it at the end.

#include <httplib.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves the declaration of this variable to the program. Spawn copies the entries into the
// child's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// Handed to each spawned server through its environment and sent as `auth` with every load
// request, so the two uses must match.
const std::string kAdminToken = "load-admin-token-0123456789abcdef01234567";

// Binds a loopback socket to port 0 so that the kernel picks a port, then reads the choice back
// with getsockname. The socket is closed before returning so that the process given the number can
// bind it.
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

// Starts a child without waiting for it and returns its pid, or -1 if the spawn fails. args[0]
// must be a path, since posix_spawn does not search PATH. `args` is taken by value because argv
// needs writable strings that live until the call returns.
pid_t Spawn(std::vector<std::string> args, const std::vector<std::string>& extraEnv = {}) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The extra entries precede the inherited ones, so a lookup that takes the first match finds
  // them.
  std::vector<std::string> env(extraEnv);
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  // The pointers are collected only once `env` is complete, because a growing vector moves its
  // strings.
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

// Runs a shell command and returns its standard output without trailing newlines and spaces, so
// that a printed URL can be used directly. The result is empty if the pipe cannot be opened or
// nothing is printed; the exit status is not reported.
std::string RunScript(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Accepts statements with or without rows. The error text belongs to the result, so it is printed
// before PQclear.
bool Exec(PGconn* conn, const std::string& sql) {
  PGresult* result = PQexec(conn, sql.c_str());
  const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
  if (!ok) std::fprintf(stderr, "%s: %s", sql.c_str(), PQresultErrorMessage(result));
  PQclear(result);
  return ok;
}

// One line of the final table. `perSecond` counts successful requests only, whereas the
// percentiles include the time of failed ones.
struct Figures {
  std::string name;
  double perSecond = 0;
  double p50Ms = 0;
  double p99Ms = 0;
  long errors = 0;
};

// Runs `request(client, i)` from `clients` threads for `seconds`, timing each.
Figures Drive(const std::string& name, int clients, double seconds,
              const std::function<bool(int client, long i)>& request) {
  // Guards `latencies` alone. Each thread collects into its own vector and takes the lock once,
  // after its last request, so the merge does not slow the requests being timed.
  std::mutex mutex;
  std::vector<double> latencies;
  std::atomic<long> errors{0};
  // Fixed before the threads start and never changed, so they can all read it without
  // synchronisation.
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      std::vector<double> mine;
      for (long i = 0; Clock::now() < end; ++i) {
        const auto before = Clock::now();
        if (!request(c, i)) ++errors;
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
      }
      std::lock_guard lock(mutex);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  }
  for (auto& thread : threads) thread.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(latencies.begin(), latencies.end());
  Figures figures{name};
  // Without samples the figures stay zero. For example, 10000 samples with 50 errors in 5 seconds
  // give 1990 per second, the median at index 5000 and p99 at index 9900.
  if (!latencies.empty()) {
    figures.perSecond = static_cast<double>(latencies.size() - static_cast<size_t>(errors)) / elapsed;
    figures.p50Ms = latencies[latencies.size() / 2];
    figures.p99Ms = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  }
  figures.errors = errors;
  return figures;
}

struct Server {
  pid_t pid = -1;
  int port = 0;
};

// Spawns a server on a free port and polls /ip every 20 ms until it answers 200, so the caller
// gets one that is ready for load. If that takes over 15 seconds, the whole program exits.
Server StartServer(const std::string& binary, const std::string& storeUrl, const std::string& dataDir) {
  Server server;
  server.port = FreePort();
  std::filesystem::create_directories(dataDir);
  server.pid = Spawn({binary, "--listen", "127.0.0.1:" + std::to_string(server.port), "--data", dataDir,
                      "--store", storeUrl, "--quiet", "--store-connections", "24"},
                     {"ORVEL_ADMIN_TOKEN=" + kAdminToken});
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  while (Clock::now() < deadline) {
    httplib::Client client("127.0.0.1", server.port);
    if (auto reply = client.Get("/ip"); reply && reply->status == 200) return server;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::fprintf(stderr, "orvel-cloud did not start\n");
  std::exit(1);
}

void StopServer(Server& server) {
  // This guard matters: kill with pid 0 or -1 would signal a whole group of processes instead of
  // one server.
  if (server.pid <= 0) return;
  kill(server.pid, SIGTERM);
  // Waiting reaps the child and makes sure it is gone before the caller goes on. Resetting the pid
  // then turns a second call into a no-op.
  waitpid(server.pid, nullptr, 0);
  server.pid = -1;
}

// Small durable PUTs, then small GETs, spread over the servers round-robin by client.
std::vector<Figures> LoadServers(const std::string& label, const std::vector<Server>& servers, int clients,
                                 double seconds) {
  std::vector<std::unique_ptr<httplib::Client>> pool;
  for (int c = 0; c < clients; ++c) {
    // Client c goes to server c modulo the server count: 32 clients on two servers make 16 each.
    // Each client object is used by a single thread at a time.
    auto client = std::make_unique<httplib::Client>("127.0.0.1", servers[static_cast<size_t>(c) % servers.size()].port);
    client->set_keep_alive(true);
    client->set_tcp_nodelay(true);
    client->set_read_timeout(30, 0);
    pool.push_back(std::move(client));
  }
  std::vector<Figures> figures;
  figures.push_back(Drive(label + " PUT", clients, seconds, [&](int c, long i) {
    // Client 3 at i = 2500 writes /db/games/load/c3/k500, so each client cycles through 1000 keys.
    // The GETs below build the same paths and therefore come second.
    const std::string path = "/db/games/load/c" + std::to_string(c) + "/k" + std::to_string(i % 1000) +
                             ".json?auth=" + kAdminToken;
    auto reply = pool[static_cast<size_t>(c)]->Put(path.c_str(), "{\"reps\":12,\"score\":340}", "application/json");
    return reply && reply->status == 200;
  }));
  figures.push_back(Drive(label + " GET", clients, seconds, [&](int c, long i) {
    const std::string path = "/db/games/load/c" + std::to_string(c) + "/k" + std::to_string(i % 1000) +
                             ".json?auth=" + kAdminToken;
    auto reply = pool[static_cast<size_t>(c)]->Get(path.c_str());
    return reply && reply->status == 200;
  }));
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 5;
  int clients = 32;
  // The environment gives the default and --postgres overrides it. If it is still empty, a server
  // is started further down.
  std::string postgres = std::getenv("ORVEL_TEST_POSTGRES_URL") ? std::getenv("ORVEL_TEST_POSTGRES_URL") : "";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--seconds") seconds = std::atof(argv[i + 1]);
    else if (flag == "--clients") clients = std::atoi(argv[i + 1]);
    else if (flag == "--postgres") postgres = argv[i + 1];
  }
  // A write to a connection the other side has closed then returns an error, which counts as a
  // failed request, instead of ending the program.
  signal(SIGPIPE, SIG_IGN);
  const std::string source = ORVEL_SOURCE_DIR;
  const std::string binary = std::string(ORVEL_BINARY_DIR) + "/server/orvel-cloud";
  const auto work = std::filesystem::temp_directory_path() / ("orvel-pg-load-" + std::to_string(getpid()));
  std::filesystem::create_directories(work);
  bool ownServer = false;
  if (postgres.empty()) {
    // The script's whole trimmed output is taken as the connection URL.
    postgres = RunScript(source + "/scripts/pg-test-server.sh start " + (work / "pg").string() + " " +
                         std::to_string(FreePort()));
    ownServer = true;
    if (postgres.empty()) return 1;
  }
  // The pid in the name keeps runs side by side on one machine from sharing a database.
  const std::string database = "orvel_load_" + std::to_string(getpid());
  PGconn* admin = PQconnectdb(postgres.c_str());
  if (PQstatus(admin) != CONNECTION_OK || !Exec(admin, "CREATE DATABASE " + database)) return 1;
  // Replaces what follows the last slash: a URL ending in "/postgres" ends in "/orvel_load_4242"
  // for pid 4242. The URL must therefore have its last slash just before the database name.
  const std::string url = postgres.substr(0, postgres.rfind('/') + 1) + database;

  std::vector<Figures> all;
  {
    std::vector<Server> one = {StartServer(binary, url, (work / "a").string())};
    for (auto& f : LoadServers("1 server ", one, clients, seconds)) all.push_back(f);
    // The first server keeps running and is copied into the new list, so stopping the servers in
    // `two` stops both. They share the database but have separate data folders.
    std::vector<Server> two = {one[0], StartServer(binary, url, (work / "b").string())};
    for (auto& f : LoadServers("2 servers", two, clients, seconds)) all.push_back(f);
    for (Server& server : two) StopServer(server);
  }
  {
    // The same durable single-row upserts, one transaction each, straight into the database.
    std::vector<PGconn*> connections;
    // One connection per client, because a libpq connection must not be used by two threads at
    // once. Nothing here creates the `tree` table in the new database, so this phase relies on the
    // servers having run first.
    for (int c = 0; c < clients; ++c) connections.push_back(PQconnectdb(url.c_str()));
    all.push_back(Drive("raw upsert  ", clients, seconds, [&](int c, long i) {
      const std::string path = "games/raw/c" + std::to_string(c) + "/k" + std::to_string(i % 1000) + "/reps";
      // The array points into `path`, which outlives the blocking call below.
      const char* values[] = {path.c_str(), "12"};
      PGresult* result = PQexecParams(connections[static_cast<size_t>(c)],
                                      "INSERT INTO tree(path, value) VALUES($1, $2) "
                                      "ON CONFLICT (path) DO UPDATE SET value = EXCLUDED.value",
                                      2, nullptr, values, nullptr, nullptr, 0);
      const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
      PQclear(result);
      return ok;
    }));
    for (PGconn* conn : connections) PQfinish(conn);
  }
  std::printf("%-16s %12s %10s %10s %8s\n", "load", "per second", "p50 ms", "p99 ms", "errors");
  for (const Figures& f : all) {
    std::printf("%-16s %12.0f %10.2f %10.2f %8ld\n", f.name.c_str(), f.perSecond, f.p50Ms, f.p99Ms, f.errors);
  }
  // Runs on the admin connection, as a database cannot be dropped from a session connected to it.
  // FORCE ends sessions still open there.
  Exec(admin, "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
  PQfinish(admin);
  // A PostgreSQL server given by the user is left running.
  if (ownServer) RunScript(source + "/scripts/pg-test-server.sh stop " + (work / "pg").string());
  std::error_code ignored;
  std::filesystem::remove_all(work, ignored);
  return 0;
}
