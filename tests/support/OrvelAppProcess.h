#pragma once
// The built app running its scripted demo (`orvel --demo --headless`) in a child process, as a
// user would run it, against an orvel-cloud a test started: a folder of its own holds the app's
// configuration (pointed at the server), its data folder ("data/", kept between runs), the
// clinician's sign-in in a file for the owner only, and HOME and the XDG folders. Each run has its
// own stdout, stderr and log folder; `run` names them ("" for "stdout.txt" and "logs/", N for
// "stdout-N.txt" and "logs-N/"). The child dies with the test (PR_SET_PDEATHSIG); the destructor
// kills one still running. Header-only; the test must define ORVEL_BINARY_DIR.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace orveltest {

class OrvelAppProcess {
 public:
  // `cloudUrl` is the server's base address ("http://127.0.0.1:PORT"); a test that cuts the app
  // off its server gives the address of something in between.
  OrvelAppProcess(const std::string& cloudUrl, const std::filesystem::path& folder, const std::string& email,
                  const std::string& password, const std::string& run = "",
                  std::chrono::seconds limit = std::chrono::seconds(150))
      : mFolder(folder), mRun(run), mLimit(limit) {
    std::filesystem::create_directories(mFolder / "data");
    const nlohmann::json config = {
        {"authUrl", cloudUrl + "/auth/v1"},
        {"tokenUrl", cloudUrl + "/auth/v1"},
        {"cloudDatabaseUrl", cloudUrl + "/db"},
        {"storageUrl", cloudUrl + "/storage"},
        {"pushUrl", cloudUrl + "/push/v1"},
        {"publicIpEchoUrl", cloudUrl + "/ip"},
        {"defaultProfilePhotoUrl", cloudUrl + "/storage/v0/b/orvel/o/profiles%2Fdefault.png?alt=media"},
        {"dataFolder", DataFolder().string()},
        {"retryInitialSeconds", 0.1},
        {"retryMaxSeconds", 0.5},
        {"connectTimeoutSeconds", 2.0},
        {"readTimeoutSeconds", 10.0},
        {"bleBackend", "simulated"},
    };
    std::ofstream(mFolder / "orvel.json") << config.dump(2);
    std::ofstream(LoginFile()) << "e-mail: " << email << "\npassword: " << password << "\n";
    std::filesystem::permissions(LoginFile(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }

  ~OrvelAppProcess() { Kill(); }

  OrvelAppProcess(const OrvelAppProcess&) = delete;
  OrvelAppProcess& operator=(const OrvelAppProcess&) = delete;

  std::filesystem::path DataFolder() const { return mFolder / "data"; }
  std::filesystem::path LoginFile() const { return mFolder / "demo-clinician.txt"; }
  std::filesystem::path LogFolder() const { return mFolder / (mRun.empty() ? "logs" : "logs-" + mRun); }

  bool Start() {
    const std::string binary = std::string(ORVEL_BINARY_DIR) + "/src/app/orvel";
    const std::vector<std::string> args = {binary,
                                           "--demo",
                                           "--headless",
                                           "--demo-login",
                                           LoginFile().string(),
                                           "--config",
                                           (mFolder / "orvel.json").string(),
                                           "--settings",
                                           (mFolder / "settings.json").string(),
                                           "--log-folder",
                                           LogFolder().string()};
    std::vector<std::string> env = {"XDG_CONFIG_HOME=" + (mFolder / "config").string(),
                                    "XDG_DATA_HOME=" + (mFolder / "xdg-data").string(),
                                    "XDG_STATE_HOME=" + (mFolder / "state").string(),
                                    "XDG_CACHE_HOME=" + (mFolder / "cache").string(),
                                    "HOME=" + mFolder.string(),
                                    "SDL_AUDIODRIVER=dummy",
                                    "PATH=/usr/bin:/bin"};
    // The sanitizer build's settings reach the app as they reach the test.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string out = OutFile("stdout").string();
    const std::string err = OutFile("stderr").string();
    const pid_t parent = getpid();
    mPid = fork();
    if (mPid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      const int in = open("/dev/null", O_RDONLY);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    mStarted = std::chrono::steady_clock::now();
    return mPid > 0;
  }

  // The app's device-local settings file, before and after its run.
  void WriteSettings(const nlohmann::json& settings) const {
    std::ofstream(mFolder / "settings.json") << settings.dump(2);
  }
  nlohmann::json Settings() const {
    return nlohmann::json::parse(ReadFile(mFolder / "settings.json"), nullptr, false);
  }

  std::string Output() const { return ReadFile(OutFile("stdout")); }
  std::string Diagnostics() const {
    return "stdout:\n" + Output() + "\nstderr:\n" + ReadFile(OutFile("stderr")) + "\nlog tail:\n" + LogTail();
  }
  std::string LogTail() const {
    std::string log = ReadFile(LogFolder() / "orvel.log");
    return log.size() > 6000 ? log.substr(log.size() - 6000) : log;
  }

  // Waits until stdout holds `text` (true) or the process ends or the run's limit passes.
  bool WaitForLine(const std::string& text) {
    while (std::chrono::steady_clock::now() - mStarted < mLimit) {
      if (Output().find(text) != std::string::npos) return true;
      if (Exited()) return Output().find(text) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // The exit code (128 + the signal when a signal ended it), or -1 when it did not end within the
  // run's limit (it is then killed).
  int Wait() {
    while (!Exited()) {
      if (std::chrono::steady_clock::now() - mStarted > mLimit) {
        Kill();
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return mExitCode;
  }

  bool Signal(int signal) const { return mPid > 0 && kill(mPid, signal) == 0; }

  void Kill() {
    if (mPid <= 0) return;
    kill(mPid, SIGKILL);
    waitpid(mPid, nullptr, 0);
    mPid = -1;
  }

  static std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::filesystem::path OutFile(const std::string& stream) const {
    return mFolder / (mRun.empty() ? stream + ".txt" : stream + "-" + mRun + ".txt");
  }

  bool Exited() {
    if (mPid <= 0) return true;
    int status = 0;
    if (waitpid(mPid, &status, WNOHANG) != mPid) return false;
    mExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    mPid = -1;
    return true;
  }

  std::filesystem::path mFolder;
  std::string mRun;
  std::chrono::seconds mLimit;
  pid_t mPid = -1;
  int mExitCode = -1;
  std::chrono::steady_clock::time_point mStarted;
};

}  // namespace orveltest
