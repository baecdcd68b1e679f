#pragma once
// Waits for completions that arrive on other threads, with a bounded real-time limit (these
// are network exchanges with a real server, not engine time).

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace orveltest {

// Collects values handed over from any thread; Wait blocks until `count` have arrived.
template <class T>
class Inbox {
 public:
  void Put(T value) {
    {
      std::lock_guard lock(mMutex);
      mValues.push_back(std::move(value));
    }
    mArrived.notify_all();
  }

  // True when at least `count` values arrived within `limit`.
  bool Wait(size_t count = 1, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    std::unique_lock lock(mMutex);
    return mArrived.wait_for(lock, limit, [&] { return mValues.size() >= count; });
  }

  std::vector<T> values() const {
    std::lock_guard lock(mMutex);
    return mValues;
  }
  size_t size() const {
    std::lock_guard lock(mMutex);
    return mValues.size();
  }
  T operator[](size_t index) const {
    std::lock_guard lock(mMutex);
    return mValues.at(index);
  }

 private:
  mutable std::mutex mMutex;
  std::condition_variable mArrived;
  std::vector<T> mValues;
};

// Polls `condition` until it holds or `limit` passes; for state another thread changes.
template <class F>
bool Eventually(F condition, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace orveltest
