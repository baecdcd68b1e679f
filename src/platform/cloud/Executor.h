#pragma once
// The cloud client's worker threads: a pool that runs work in any order and serial queues that
// run theirs one at a time in posting order. Post from any thread. Shutdown runs what is queued
// as cancelled work is expected to (callers check their own stop flags) and joins the threads;
// work posted after it is dropped.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class Executor {
 public:
  // `threads` workers; 1 makes a serial queue.
  explicit Executor(int threads);
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // False when the executor has shut down (the work is dropped).
  bool Post(std::function<void()> work);
  // Lets queued work finish, then joins. Safe to call twice; a worker calling it does not wait
  // for itself.
  void Shutdown();
  // True on one of this executor's threads.
  bool IsWorkerThread() const;

 private:
  void Run();

  mutable std::mutex mMutex;
  std::condition_variable mWake;
  std::deque<std::function<void()>> mQueue;
  std::vector<std::thread> mThreads;
  bool mStopping = false;
};

}  // namespace platform
