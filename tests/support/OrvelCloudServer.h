#pragma once
// Starts the real orvel-cloud binary for a test: a free loopback port, a fresh data folder, the
// cheapest password hashing, its output in the data folder's server.log. Stop() ends it (SIGTERM,
// then SIGKILL after a bounded wait) and the destructor removes the folder. Start() again after
// Stop() comes back on the same port with the same data, as a server that was down would.
// Header-only; the test must define ORVEL_BINARY_DIR and ORVEL_SOURCE_DIR (the test folders do).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "platform/cloud/CloudConfig.h"

namespace orveltest {

class OrvelCloudServer {
 public:
  static std::string BinaryPath() { return std::string(ORVEL_BINARY_DIR) + "/server/orvel-cloud"; }
  static std::string SeedFolder() { return std::string(ORVEL_SOURCE_DIR) + "/assets/cloud-seed"; }

  OrvelCloudServer() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvel-cloud-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    mRoot = pattern;
    mDataDir = mRoot + "/server";
    mAppDir = mRoot + "/app";
    std::filesystem::create_directories(mDataDir);
    std::filesystem::create_directories(mAppDir);
  }

  ~OrvelCloudServer() {
    Stop();
    std::error_code ignored;
    if (!mRoot.empty()) std::filesystem::remove_all(mRoot, ignored);
  }

  OrvelCloudServer(const OrvelCloudServer&) = delete;
  OrvelCloudServer& operator=(const OrvelCloudServer&) = delete;

  // Spawns the server and waits (at most 15 s) until it answers. False with a reason otherwise.
  bool Start(std::string* error = nullptr) {
    if (mPid > 0) return true;
    if (!std::filesystem::exists(BinaryPath())) {
      return Fail(error, "no server binary at " + BinaryPath());
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!mKeepPort) mPort = FreePort();
      const std::vector<std::string> args = {
          BinaryPath(), "--listen",       "127.0.0.1:" + std::to_string(mPort),
          "--data",     mDataDir,         "--hash-ops",
          "1",          "--hash-mem-kib", "8",
          "--quiet"};
      mPid = Spawn(args, mDataDir + "/server.log", nullptr);
      if (mPid <= 0) return Fail(error, "cannot start " + BinaryPath());
      if (WaitUntilAnswering(std::chrono::seconds(15))) {
        mKeepPort = true;
        return true;
      }
      Kill();
      if (mKeepPort) break;  // the port must stay the same on a restart
    }
    return Fail(error, "the server did not answer; see " + mDataDir + "/server.log:\n" + LogText());
  }

  void Stop() {
    if (mPid > 0) Kill();
  }

  bool running() const { return mPid > 0; }
  // Holds the server still (SIGSTOP): it takes connections and answers nothing until Resume.
  void Pause() const {
    if (mPid > 0) kill(mPid, SIGSTOP);
  }
  void Resume() const {
    if (mPid > 0) kill(mPid, SIGCONT);
  }
  int port() const { return mPort; }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(mPort); }
  const std::string& dataDir() const { return mDataDir; }
  // A folder the app under test may use as its data folder.
  const std::string& appDataDir() const { return mAppDir; }

  // The app's cloud settings for this server, with short retry waits.
  platform::CloudConfig Config(const std::string& appDataFolder = {}) const {
    platform::CloudConfig config;
    const std::string base = baseUrl();
    config.authUrl = base + "/auth/v1";
    config.tokenUrl = base + "/auth/v1";
    config.cloudDatabaseUrl = base + "/db";
    config.storageUrl = base + "/storage";
    config.pushUrl = base + "/push/v1";
    config.defaultProfilePhotoUrl = base + "/storage/v0/b/orvel/o/profiles%2Fdefault.png?alt=media";
    config.dataFolder = appDataFolder.empty() ? mAppDir : appDataFolder;
    config.retryInitialSeconds = 0.05;
    config.retryMaxSeconds = 0.2;
    config.connectTimeoutSeconds = 2.0;
    config.readTimeoutSeconds = 10.0;
    return config;
  }

  // Runs an admin command of the server on this data folder; `input` goes to its stdin.
  bool Admin(const std::vector<std::string>& command, const std::string& input = {},
             std::string* output = nullptr) {
    // The same cheapest hashing as the server's, so that creating an account and its first
    // sign-in cost no more than any other.
    std::vector<std::string> args = {
        BinaryPath(), "--hash-ops", "1",      "--hash-mem-kib", "8",
        "admin",      "--data",     mDataDir, "--storage-url",  baseUrl() + "/storage"};
    args.insert(args.end(), command.begin(), command.end());
    const std::string outFile = mDataDir + "/admin-" + std::to_string(++mAdminRuns) + ".log";
    const pid_t pid = Spawn(args, outFile, &input);
    if (pid <= 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    if (output != nullptr) *output = ReadFile(outFile);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  bool CreateClinician(const std::string& email, const std::string& password,
                       const std::string& firstName = "Clara", const std::string& lastName = "Nurse",
                       const std::string& expires = "2099-12-31") {
    return Admin({"create-clinician", "--email", email, "--first-name", firstName, "--last-name", lastName,
                  "--expires", expires},
                 password + "\n");
  }

  bool Seed(const std::string& folder = SeedFolder()) { return Admin({"seed", folder}); }

  std::string AdminToken() const {
    if (const char* token = std::getenv("ORVEL_ADMIN_TOKEN"); token != nullptr) return token;
    std::string token = ReadFile(mDataDir + "/admin-token");
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r' || token.back() == ' ')) {
      token.pop_back();
    }
    return token;
  }

  // Database requests as the administrator; `path` is already percent-encoded.
  std::optional<std::string> AdminGet(const std::string& path) {
    httplib::Client client(baseUrl());
    auto result = client.Get(DbTarget(path));
    if (!result || result->status != 200) return std::nullopt;
    return result->body;
  }
  bool AdminPut(const std::string& path, const std::string& json) {
    httplib::Client client(baseUrl());
    auto result = client.Put(DbTarget(path), json, "application/json");
    return result && result->status == 200;
  }

  // A storage object's bytes, read as the administrator.
  std::optional<std::string> AdminDownload(const std::string& encodedName) {
    httplib::Client client(baseUrl());
    httplib::Headers headers{{"Authorization", "Bearer " + AdminToken()}};
    auto result = client.Get("/storage/v0/b/orvel/o/" + encodedName + "?alt=media", headers);
    if (!result || result->status != 200) return std::nullopt;
    return result->body;
  }

  std::string LogText() const { return ReadFile(mDataDir + "/server.log"); }

 private:
  static bool Fail(std::string* error, const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string DbTarget(const std::string& path) const { return "/db/" + path + ".json?auth=" + AdminToken(); }

  static int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
  }

  // Starts `args` with stdout and stderr appended to `logFile` and stdin from `input` (or
  // /dev/null). The child is told to stop when the thread that started it ends, so a test that
  // crashes leaves no server behind.
  static pid_t Spawn(const std::vector<std::string>& args, const std::string& logFile,
                     const std::string* input) {
    int inPipe[2] = {-1, -1};
    if (input != nullptr && pipe2(inPipe, O_CLOEXEC) != 0) return -1;
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
      // Only async-signal-safe calls between fork and exec.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      const int in = input != nullptr ? inPipe[0] : open("/dev/null", O_RDONLY);
      const int out = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (in < 0 || out < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
          dup2(out, STDERR_FILENO) < 0) {
        _exit(127);
      }
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (input != nullptr) {
      close(inPipe[0]);
      if (pid > 0) {
        size_t written = 0;
        while (written < input->size()) {
          const ssize_t n = write(inPipe[1], input->data() + written, input->size() - written);
          if (n <= 0) break;
          written += static_cast<size_t>(n);
        }
      }
      close(inPipe[1]);
    }
    return pid;
  }

  bool WaitUntilAnswering(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(mPid, &status, WNOHANG) == mPid) {
        mPid = -1;
        return false;
      }
      httplib::Client client(baseUrl());
      client.set_connection_timeout(std::chrono::milliseconds(200));
      if (auto result = client.Get("/ip"); result && result->status == 200) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  void Kill() {
    if (mPid <= 0) return;
    kill(mPid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(mPid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(mPid, SIGKILL);
        waitpid(mPid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    mPid = -1;
  }

  std::string mRoot;
  std::string mDataDir;
  std::string mAppDir;
  int mPort = 0;
  bool mKeepPort = false;
  pid_t mPid = -1;
  int mAdminRuns = 0;
};

}  // namespace orveltest
