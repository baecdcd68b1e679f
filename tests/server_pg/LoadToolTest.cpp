// The PostgreSQL load tool ends everything it started (PostgreSQL, orvel-cloud servers,
// pgbench) however it is stopped, and --help starts nothing. Runs the real tool.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const std::string kTool = std::string(ORVEL_BINARY_DIR) + "/bench/server_pg/orvel-pg-load";

std::string TempFolder() {
  const auto path = std::filesystem::temp_directory_path() /
                    ("orvel-load-tool-test-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(path);
  return path.string();
}

// Gone: no such process, or one that has exited and waits only to be reaped.
bool Gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z' ||
         text[close + 2] == 'X';
}

bool AllGoneWithin(const std::vector<pid_t>& pids, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    bool all = true;
    for (pid_t pid : pids) all = all && Gone(pid);
    if (all) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The tool, its stderr on a pipe; with `viaParent` it runs under a parent process of its own
// that the test can kill.
class ToolRun {
 public:
  ToolRun(std::vector<std::string> args, const std::string& tmp, const std::string& postgres,
          bool viaParent) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    std::vector<std::string> argStore = {kTool};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argStore) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("TMPDIR", tmp.c_str(), 1);
      if (postgres.empty()) {
        unsetenv("ORVEL_TEST_POSTGRES_URL");
      } else {
        setenv("ORVEL_TEST_POSTGRES_URL", postgres.c_str(), 1);
      }
      dup2(fds[1], 2);
      close(fds[0]);
      close(fds[1]);
      if (viaParent) {
        const pid_t tool = fork();
        if (tool == 0) {
          execv(kTool.c_str(), argv.data());
          _exit(127);
        }
        for (;;) pause();
      }
      execv(kTool.c_str(), argv.data());
      _exit(127);
    }
    close(fds[1]);
    mPid = pid;
    mOut = fds[0];
  }
  ~ToolRun() {
    if (mPid > 0) {
      kill(mPid, SIGKILL);
      waitpid(mPid, nullptr, 0);
    }
    if (mOut >= 0) close(mOut);
  }
  pid_t pid() const { return mPid; }

  // Reads stderr until a line contains `text` or it ends; false after `limit`.
  bool WaitFor(const std::string& text, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (mText.find(text) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd fd{mOut, POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[4096];
      const ssize_t n = read(mOut, chunk, sizeof chunk);
      if (n <= 0) return mText.find(text) != std::string::npos;
      mText.append(chunk, static_cast<size_t>(n));
    }
    return true;
  }
  // Reads stderr to its end (every holder of the pipe gone).
  bool ReadToEnd(std::chrono::seconds limit) { return !WaitFor(std::string(1, '\0'), limit) && Ended(); }
  bool Ended() {
    pollfd fd{mOut, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0) return false;
    char chunk[4096];
    return read(mOut, chunk, sizeof chunk) == 0;
  }

  // Every process the tool reported starting; with `lasting`, only those that run to its end
  // (PostgreSQL and the servers, not pgbench's runs).
  std::vector<pid_t> Started(bool lasting = false) const {
    std::vector<pid_t> pids;
    static const std::regex started(R"(started (\S+) \(pid (\d+)\))");
    for (std::sregex_iterator it(mText.begin(), mText.end(), started), end; it != end; ++it) {
      if (!lasting || (*it)[1].str() != "pgbench") pids.push_back(std::stoi((*it)[2].str()));
    }
    return pids;
  }
  const std::string& text() const { return mText; }
  // The tool's own pid when it runs under a parent of its own (its child).
  pid_t ToolPid() const {
    std::ifstream children("/proc/" + std::to_string(mPid) + "/task/" + std::to_string(mPid) + "/children");
    pid_t pid = -1;
    children >> pid;
    return pid;
  }

 private:
  pid_t mPid = -1;
  int mOut = -1;
  std::string mText;
};

TEST(LoadToolTest, HelpPrintsTheOptionsAndStartsNothing) {
  const std::string tmp = TempFolder();
  const std::string out = tmp + "/help.txt";
  const std::string command = "TMPDIR=" + tmp + " " + kTool + " --help >" + out + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(out);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("usage: orvel-pg-load"), std::string::npos) << text;
  EXPECT_NE(text.find("--servers"), std::string::npos) << text;
  EXPECT_EQ(text.find("(pid"), std::string::npos) << text;
  // Nothing was made either: the only entry in its temporary folder is the captured text.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp), std::filesystem::directory_iterator()),
            1);
  EXPECT_NE(std::system((kTool + " --no-such-option 1 2>/dev/null").c_str()), 0);
  std::filesystem::remove_all(tmp);
}

struct StopCase {
  const char* name;
  bool ownPostgres;
  const char* stopAt;  // the progress line after which it is stopped
  int signal;          // sent to the tool; 0: its parent is killed instead
  size_t running;      // PostgreSQL and servers running by then
};

class LoadToolStopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(LoadToolStopTest, EndsEverythingItStarted) {
  const StopCase& c = GetParam();
  const char* shared = std::getenv("ORVEL_TEST_POSTGRES_URL");
  if (!c.ownPostgres && (!shared || !*shared))
    GTEST_SKIP() << "ORVEL_TEST_POSTGRES_URL is not set (./test.sh sets it)";
  const std::string tmp = TempFolder();
  ToolRun run({"--seconds", "4", "--connections", "2", "--servers", "2"}, tmp, c.ownPostgres ? "" : shared,
              c.signal == 0);
  ASSERT_TRUE(run.WaitFor(c.stopAt, std::chrono::seconds(120))) << run.text();
  const std::vector<pid_t> lasting = run.Started(true);
  ASSERT_EQ(lasting.size(), c.running) << run.text();
  for (pid_t pid : lasting) ASSERT_FALSE(Gone(pid)) << pid << " should still run\n" << run.text();
  const pid_t tool = c.signal == 0 ? run.ToolPid() : run.pid();
  ASSERT_GT(tool, 0);

  if (c.signal != 0) {
    kill(run.pid(), c.signal);
    int status = 0;
    ASSERT_EQ(waitpid(run.pid(), &status, 0), run.pid());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + c.signal) << status;
  } else {
    kill(run.pid(), SIGKILL);
    waitpid(run.pid(), nullptr, 0);
  }
  EXPECT_TRUE(AllGoneWithin({tool}, std::chrono::seconds(60))) << run.text();
  EXPECT_TRUE(AllGoneWithin(run.Started(), std::chrono::seconds(60))) << run.text();
  EXPECT_TRUE(run.ReadToEnd(std::chrono::seconds(30))) << "something still holds its output\n" << run.text();
  // Its temporary folder (PostgreSQL's data, the servers' folders) is gone with it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp), std::filesystem::directory_iterator()),
            0);
  if (!c.ownPostgres) {
    PGconn* conn = PQconnectdb(shared);
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK);
    PGresult* left = PQexec(
        conn, ("SELECT count(*) FROM pg_database WHERE datname = 'orvel_load_" + std::to_string(tool) + "'")
                  .c_str());
    EXPECT_STREQ(PQgetvalue(left, 0, 0), "0") << "its database was not dropped";
    PQclear(left);
    PQfinish(conn);
  }
  std::filesystem::remove_all(tmp);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, LoadToolStopTest,
    ::testing::Values(StopCase{"TermDuringServerLoad", true, "running 2 servers", SIGTERM, 3},
                      StopCase{"InterruptDuringPgbench", false, "started pgbench", SIGINT, 1},
                      StopCase{"HangUpDuringServerLoad", false, "running 2 servers", SIGHUP, 2},
                      StopCase{"ParentKilledDuringServerLoad", true, "running 2 servers", 0, 3}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
