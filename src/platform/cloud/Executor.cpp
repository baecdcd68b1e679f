/*
 * Runs posted jobs on a fixed set of threads that share one queue, one mutex and one stop flag.
 * Jobs are taken from the front, so a single thread keeps posting order. Stopping refuses new jobs
 * but lets the threads empty the queue before they end.
 */
#include "platform/cloud/Executor.h"

#include <algorithm>
#include <exception>

#include "engine/Log.h"

namespace platform {

Executor::Executor(int threads) {
  for (int i = 0; i < std::max(1, threads); ++i) mThreads.emplace_back([this] { Run(); });
}

Executor::~Executor() { Shutdown(); }

bool Executor::Post(std::function<void()> work) {
  {
    std::lock_guard lock(mMutex);
    if (mStopping) return false;
    mQueue.push_back(std::move(work));
  }
  mWake.notify_one();
  return true;
}

void Executor::Shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mMutex);
    mStopping = true;
    // Taking the threads out under the lock leaves nothing for a second call to join. The joins
    // happen unlocked, because the workers need the mutex to finish.
    threads.swap(mThreads);
  }
  mWake.notify_all();
  for (std::thread& thread : threads) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else if (thread.joinable()) {
      thread.join();
    }
  }
}

bool Executor::IsWorkerThread() const {
  std::lock_guard lock(mMutex);
  for (const std::thread& thread : mThreads) {
    if (thread.get_id() == std::this_thread::get_id()) return true;
  }
  return false;
}

void Executor::Run() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mMutex);
      mWake.wait(lock, [this] { return mStopping || !mQueue.empty(); });
      // Woken with an empty queue means stopping; while jobs remain, they still run.
      if (mQueue.empty()) return;
      work = std::move(mQueue.front());
      mQueue.pop_front();
    }
    // An exception leaving a thread's function would end the process.
    try {
      work();
    } catch (const std::exception& e) {
      engine::Log::Error(std::string("Cloud client: a completion threw: ") + e.what());
    } catch (...) {
      engine::Log::Error("Cloud client: a completion threw");
    }
  }
}

}  // namespace platform
