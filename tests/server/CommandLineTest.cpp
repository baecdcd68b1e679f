// The orvel-cloud executable's command line: exit status, the data folder, refusals at start.

#include "CloudFixture.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <vector>

namespace orvelcloud::testing {
namespace {

struct Outcome {
  int status = -1;  // exit status; -1 when it did not end within 20 s
  std::string output;
};

// Runs orvel-cloud with `args` until it exits by itself, at most 20 s.
Outcome RunCloud(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv{const_cast<char*>(ORVEL_CLOUD_EXECUTABLE)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    setenv("ORVEL_ADMIN_TOKEN", "command-line-admin-token-0123456789abcdef", 1);
    execv(ORVEL_CLOUD_EXECUTABLE, argv.data());
    _exit(127);
  }
  close(out[1]);
  Outcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{out[0], POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;  // the output closes when the process ends
    outcome.output.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  if (std::chrono::steady_clock::now() >= deadline) kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && std::chrono::steady_clock::now() < deadline) outcome.status = WEXITSTATUS(status);
  return outcome;
}

// A port some other program listens on.
class TakenPort {
 public:
  TakenPort() {
    mSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(mSocket, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(mSocket, 4) != 0 ||
        getsockname(mSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no loopback port to take";
    }
    mPort = ntohs(address.sin_port);
  }
  ~TakenPort() { close(mSocket); }
  std::string listen() const { return "127.0.0.1:" + std::to_string(mPort); }

 private:
  int mSocket = -1;
  int mPort = 0;
};

TEST(CommandLineTest, ExitStatusIsTwoForEveryWrongCommandLineAndOneForFailedWork) {
  TempDir folder;
  const std::string missing = folder.path() + "/mistyped";
  const TakenPort taken;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"help", {"--help"}, 0, "Exit status: 0"},
      {"an unknown option", {"--no-such-option"}, 2, "no-such-option"},
      {"a missing option value", {"--listen"}, 2, "listen"},
      {"a value out of range", {"--threads", "1"}, 2, "threads"},
      {"admin without a command", {"admin"}, 2, "subcommand"},
      {"create-clinician without its options",
       {"admin", "--data", folder.path(), "create-clinician"},
       2,
       "--email"},
      {"a malformed --listen", {"--data", folder.path(), "--listen", "nowhere"}, 2, "HOST:PORT"},
      {"a proxy that is no address", {"--trusted-proxy", "proxy.example"}, 2, "proxy.example"},
      {"a token memory out of range", {"--token-cache-seconds", "-1"}, 2, "token-cache-seconds"},
      {"export from a mistyped data folder",
       {"admin", "--data", missing, "export", "/"},
       1,
       "no data folder"},
      {"seed into a mistyped data folder",
       {"admin", "--data", missing, "seed", ORVEL_SOURCE_DIR "/assets/cloud-seed"},
       1,
       "--create"},
      {"half a TLS setup",
       {"--data", folder.path(), "--listen", "127.0.0.1:0", "--tls-cert", "cert.pem"},
       1,
       "--tls-key"},
      {"a port another program listens on",
       {"--data", folder.path(), "--listen", taken.listen()},
       1,
       "cannot listen"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = RunCloud(c.args);
    EXPECT_EQ(outcome.status, c.status) << c.what << ":\n" << outcome.output;
    EXPECT_NE(outcome.output.find(c.says), std::string::npos) << c.what << ":\n" << outcome.output;
  }
  EXPECT_FALSE(std::filesystem::exists(missing)) << "a mistyped folder is never made";
}

TEST(CommandLineTest, TheServerMakesItsDataFolderInPostgresqlModeToo) {
  PgDatabase database;
  if (database.url().empty()) GTEST_SKIP() << "ORVEL_TEST_POSTGRES_URL is not set (./test.sh sets it)";
  TempDir folder;
  const std::string data = folder.path() + "/new-data";
  const TakenPort taken;  // the server stops at the port, after making its folder
  const Outcome outcome = RunCloud({"--data", data, "--store", database.url(), "--listen", taken.listen()});
  EXPECT_EQ(outcome.status, 1) << outcome.output;
  EXPECT_TRUE(std::filesystem::is_directory(data)) << outcome.output;
  EXPECT_EQ(std::filesystem::status(data).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace orvelcloud::testing
