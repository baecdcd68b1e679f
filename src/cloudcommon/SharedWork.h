#pragma once
// Runs batches of independent tasks on a few long-lived threads together with the thread that
// hands the batch in: that thread takes every task no worker has started yet, so a batch never
// waits for workers that are busy with another one. Run answers once every task has finished.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace cloudcommon {

class SharedWork {
 public:
  explicit SharedWork(size_t workers);
  ~SharedWork();
  SharedWork(const SharedWork&) = delete;
  SharedWork& operator=(const SharedWork&) = delete;

  // The tasks must not throw.
  void Run(const std::vector<std::function<void()>>& tasks);

  // The process's own: one thread fewer than the machine has cores, three at most, kept for the
  // process's life (never stopped, so no exit waits for them).
  static SharedWork& Common();

 private:
  struct Batch {
    const std::vector<std::function<void()>>* tasks;  // touched only while tasks are left to take
    size_t count;
    std::atomic<size_t> next{0};
    size_t left;  // under mMutex
  };
  // Runs the batch's next task; false when every task has been taken.
  bool RunOne(Batch& batch);
  void Work();

  std::mutex mMutex;
  std::condition_variable mWake;
  std::condition_variable mFinished;
  std::deque<std::shared_ptr<Batch>> mBatches;
  bool mStopping = false;
  std::vector<std::thread> mWorkers;
};

}  // namespace cloudcommon
