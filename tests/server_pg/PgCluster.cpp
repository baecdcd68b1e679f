/*
 * Gives PostgreSQL tests a throwaway database and real server processes to run against it. A
 * database is created and dropped through the server's own URL, while test statements go to a URL
 * derived from it; with no server configured, both creation and drop are skipped. A process object
 * only stores its settings until it is started, which picks a port, spawns the binary and polls it
 * over HTTP. The process id is the state that starting, stopping and killing share: -1 means there
 * is no child to signal or reap.
 */
#include "server_pg/PgCluster.h"

#include <libpq-fe.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

extern char** environ;

namespace orvelcloud::testing {

namespace {

// Digits only, so the suffix fits unquoted into a database name in SQL.
std::string RandomSuffix() {
  std::random_device random;
  return std::to_string(random()) + std::to_string(random());
}

// The same server address with another database name.
std::string WithDatabase(const std::string& url, const std::string& name) {
  const size_t slash = url.rfind('/');
  return url.substr(0, slash + 1) + name;
}

std::string RunScalar(const std::string& url, const std::string& sql) {
  PGconn* conn = PQconnectdb(url.c_str());
  std::string answer;
  if (PQstatus(conn) == CONNECTION_OK) {
    PGresult* result = PQexec(conn, sql.c_str());
    // The text belongs to the result, so it is copied before PQclear. An SQL NULL also comes back
    // as "".
    if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0) answer = PQgetvalue(result, 0, 0);
    if (PQresultStatus(result) != PGRES_TUPLES_OK && PQresultStatus(result) != PGRES_COMMAND_OK) {
      ADD_FAILURE() << sql << ": " << PQresultErrorMessage(result);
    }
    PQclear(result);
  } else {
    ADD_FAILURE() << "cannot connect: " << PQerrorMessage(conn);
  }
  PQfinish(conn);
  return answer;
}

}  // namespace

PgDatabase::PgDatabase() {
  const char* server = std::getenv("ORVEL_TEST_POSTGRES_URL");
  if (!server || !*server) return;
  mServerUrl = server;
  mName = "orvel_test_" + RandomSuffix();
  RunScalar(mServerUrl, "CREATE DATABASE " + mName);
  mUrl = WithDatabase(mServerUrl, mName);
}

PgDatabase::~PgDatabase() {
  // Connects through the server URL because PostgreSQL refuses to drop the database a session is
  // using. FORCE ends sessions still open on it, which would otherwise block the drop.
  if (!mName.empty()) RunScalar(mServerUrl, "DROP DATABASE IF EXISTS " + mName + " WITH (FORCE)");
}

std::string PgDatabase::Scalar(const std::string& sql) const { return RunScalar(mUrl, sql); }

std::string TempFolder() {
  const auto path = std::filesystem::temp_directory_path() / ("orvel-pg-test-" + RandomSuffix());
  std::filesystem::create_directories(path);
  return path.string();
}

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname then reads the choice back.
  address.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin_port);
  close(fd);
  return port;
}

CloudProcess::CloudProcess(std::string storeUrl, std::string dataDir, std::string adminToken,
                           std::vector<std::string> extraArgs)
    : mStoreUrl(std::move(storeUrl)),
      mDataDir(std::move(dataDir)),
      mAdminToken(std::move(adminToken)),
      mExtraArgs(std::move(extraArgs)) {}

CloudProcess::~CloudProcess() { Stop(); }

bool CloudProcess::Start() {
  // A restart after Kill() gets a new port, so clients made earlier don't reach the new process.
  mPort = FreePort();
  const std::string binary = std::string(ORVEL_BINARY_DIR) + "/server/orvel-cloud";
  std::vector<std::string> args = {binary,    "--listen",       "127.0.0.1:" + std::to_string(mPort),
                                   "--data",  mDataDir,         "--store",
                                   mStoreUrl, "--quiet",        "--hash-ops",
                                   "1",       "--hash-mem-kib", "8"};
  args.insert(args.end(), mExtraArgs.begin(), mExtraArgs.end());
  std::vector<char*> argv;
  // These pointers aim into the strings of args, which must not change or grow before the spawn.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = {"ORVEL_ADMIN_TOKEN=" + mAdminToken};
  for (char** e = environ; *e; ++e) {
    // An inherited token is left out, so the child sees only the one given here.
    if (std::string_view(*e).rfind("ORVEL_ADMIN_TOKEN=", 0) != 0) env.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, binary.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return false;
  mPid = pid;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    httplib::Client client = Client();
    if (auto reply = client.Get("/ip"); reply && reply->status == 200) return true;
    int status = 0;
    // With WNOHANG this gives 0 while the child runs. An early exit is reaped here, and the id
    // cleared so that Stop() cannot signal a reused one.
    if (waitpid(mPid, &status, WNOHANG) == mPid) {
      mPid = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // On timeout the child still runs and mPid is kept, so Stop() or the destructor ends it.
  return false;
}

void CloudProcess::Kill() {
  // The guard matters: kill() with -1 would signal every process the user may signal.
  if (mPid <= 0) return;
  kill(mPid, SIGKILL);
  waitpid(mPid, nullptr, 0);
  mPid = -1;
}

void CloudProcess::Stop() {
  if (mPid <= 0) return;
  kill(mPid, SIGTERM);
  waitpid(mPid, nullptr, 0);
  mPid = -1;
}

httplib::Client CloudProcess::Client() const {
  httplib::Client client("127.0.0.1", mPort);
  client.set_connection_timeout(5, 0);
  client.set_read_timeout(15, 0);
  return client;
}

}  // namespace orvelcloud::testing
