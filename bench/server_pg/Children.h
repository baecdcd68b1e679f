#pragma once
// The processes a load tool starts (PostgreSQL, orvel-cloud servers, pgbench), kept so that
// none outlives the tool: they share one process group of their own, each is told by the
// kernel to stop when the tool dies (PR_SET_PDEATHSIG, SIGKILL included), and SIGINT, SIGTERM
// or SIGHUP to the tool stops them all before it exits. Start children from the main thread
// only: the kernel ties the death signal to the thread that forked.

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace orvelload {

class Children {
 public:
  // Blocks SIGINT, SIGTERM and SIGHUP in the calling thread (call before starting threads, so
  // every thread inherits the mask), asks for SIGTERM when the tool's own parent dies, and
  // starts the thread that stops every child, runs `cleanup` and exits 128+signal on any of
  // them.
  explicit Children(std::function<void()> cleanup);
  ~Children();  // stops whatever is still running
  Children(const Children&) = delete;
  Children& operator=(const Children&) = delete;

  struct Options {
    std::vector<std::string> env;  // NAME=value entries put before the tool's own environment
    int stopSignal = 15;           // how to ask it to end (SIGTERM; SIGINT for a postmaster)
    // Runs it as this user (the tool runs as root and the program refuses root).
    bool asUser = false;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string logFile;    // takes its stdout and stderr; "" keeps the tool's own
    std::vector<int> cpus;  // the cores it (and whatever it starts) may run on; empty: the tool's
  };

  // Starts `args[0]` (a path) with `args`; -1 when it cannot, or once the tool is stopping.
  pid_t Start(const std::vector<std::string>& args, const Options& options);
  // Waits for it to exit and answers its exit status (-1 when it died by a signal).
  int Wait(pid_t pid);
  // Whether it is still running (answers false once it exited, reaping it).
  bool Running(pid_t pid);
  // Asks it to end with its stop signal and waits up to `graceSeconds`, then kills it.
  void Stop(pid_t pid, double graceSeconds = 20);
  void StopAll();

 private:
  struct Child {
    pid_t pid;
    int stopSignal;
  };
  void WatchSignals();

  std::function<void()> mCleanup;
  std::mutex mMutex;
  std::vector<Child> mChildren;
  pid_t mGroup = 0;  // the children's process group (the first child leads it)
  bool mStopping = false;
};

}  // namespace orvelload
