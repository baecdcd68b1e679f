#include "Children.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace orvelload {

namespace {

constexpr int kQuitWatcher = SIGUSR2;  // the destructor's word to the signal thread

sigset_t HandledSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, kQuitWatcher);
  return set;
}

std::thread gWatcher;

// Reaps `pid` if it has exited; true when it is gone (or was never ours).
bool Reaped(pid_t pid, int* status) {
  const pid_t done = waitpid(pid, status, WNOHANG);
  return done == pid || (done < 0 && errno == ECHILD);
}

}  // namespace

Children::Children(std::function<void()> cleanup) : mCleanup(std::move(cleanup)) {
  sigset_t set = HandledSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) raise(SIGTERM);  // the parent died before the request took hold
  // The group's leader: a child that only waits, so the group lives as long as the tool does
  // whichever of the others come and go.
  const pid_t self = getpid();
  const pid_t anchor = fork();
  if (anchor == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != self) _exit(0);
    setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    for (;;) pause();
  }
  if (anchor > 0) {
    setpgid(anchor, anchor);
    mGroup = anchor;
    mChildren.push_back({anchor, SIGKILL});
  }
  gWatcher = std::thread([this] { WatchSignals(); });
}

Children::~Children() {
  StopAll();
  if (gWatcher.joinable()) {
    pthread_kill(gWatcher.native_handle(), kQuitWatcher);
    gWatcher.join();
  }
}

void Children::WatchSignals() {
  const sigset_t set = HandledSignals();
  int signal = 0;
  while (sigwait(&set, &signal) == 0) {
    if (signal == kQuitWatcher) return;
    std::fprintf(stderr, "orvel-pg-load: signal %d, stopping what it started\n", signal);
    StopAll();
    if (mCleanup) mCleanup();
    std::fflush(nullptr);
    _exit(128 + signal);
  }
}

pid_t Children::Start(const std::vector<std::string>& args, const Options& options) {
  // Everything the child needs is made before the fork: after it, in a process with threads,
  // only async-signal-safe calls are allowed.
  std::vector<std::string> argStore(args);
  std::vector<char*> argv;
  for (std::string& arg : argStore) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore(options.env);
  for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& entry : envStore) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const pid_t parent = getpid();
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  for (int cpu : options.cpus) CPU_SET(cpu, &cpus);

  std::lock_guard lock(mMutex);
  if (mStopping || argv.size() < 2) return -1;
  const pid_t group = mGroup;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Ends with the tool, whatever ends the tool.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    setpgid(0, group);
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    if (!options.logFile.empty()) {
      const int fd = open(options.logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
    }
    if (!options.cpus.empty() && sched_setaffinity(0, sizeof cpus, &cpus) != 0) _exit(125);
    if (options.asUser) {
      if (setgid(options.gid) != 0 || setuid(options.uid) != 0) _exit(126);
      // A set-user change clears the death signal: ask again.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  setpgid(pid, group);
  mChildren.push_back({pid, options.stopSignal});
  return pid;
}

int Children::Wait(pid_t pid) {
  int status = 0;
  pid_t done;
  do {
    done = waitpid(pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  {
    std::lock_guard lock(mMutex);
    std::erase_if(mChildren, [pid](const Child& child) { return child.pid == pid; });
  }
  if (done != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Children::Running(pid_t pid) {
  int status = 0;
  if (!Reaped(pid, &status)) return true;
  std::lock_guard lock(mMutex);
  std::erase_if(mChildren, [pid](const Child& child) { return child.pid == pid; });
  return false;
}

void Children::Stop(pid_t pid, double graceSeconds) {
  int stopSignal = SIGTERM;
  {
    std::lock_guard lock(mMutex);
    bool found = false;
    for (const Child& child : mChildren) {
      if (child.pid == pid) {
        stopSignal = child.stopSignal;
        found = true;
      }
    }
    if (!found) return;
  }
  kill(pid, stopSignal);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(graceSeconds);
  int status = 0;
  while (!Reaped(pid, &status)) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      while (!Reaped(pid, &status)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard lock(mMutex);
  std::erase_if(mChildren, [pid](const Child& child) { return child.pid == pid; });
}

void Children::StopAll() {
  std::vector<Child> children;
  {
    std::lock_guard lock(mMutex);
    mStopping = true;
    children = mChildren;
  }
  // Servers first, the database last, the group's leader after everything.
  for (auto it = children.rbegin(); it != children.rend(); ++it) Stop(it->pid);
  // Anything a child started in the group and left behind.
  if (mGroup > 0) killpg(mGroup, SIGKILL);
}

}  // namespace orvelload
