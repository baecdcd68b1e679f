#pragma once
// The timer thread: keeps armed one-shot timers by deadline, and when the clock passes one, posts
// its delivery to the main loop. The delivery checks, on the main thread, that the timer is still
// armed with the same generation, so a re-arm, stop or dispose after the post wins.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "engine/Clock.h"

namespace engine::detail {

struct TimerState {
  std::function<void()> handler;  // main thread only
  // Written on the main thread under the service's lock, read by the timer thread under it.
  std::uint64_t generation = 0;
  bool armed = false;
  bool disposed = false;
};

class TimerService : public std::enable_shared_from_this<TimerService> {
 public:
  explicit TimerService(std::shared_ptr<Clock> clock);
  ~TimerService();
  TimerService(const TimerService&) = delete;
  TimerService& operator=(const TimerService&) = delete;

  void Arm(const std::shared_ptr<TimerState>& timer, double milliseconds);
  void Disarm(TimerState& timer, bool dispose);
  // Waits until the timer thread has posted every expiry due by the clock's current time.
  void Flush();
  void Shutdown();
  // Expiries the timer thread has posted (delivered or not).
  std::uint64_t posted() const;

 private:
  struct Entry {
    double deadline;
    std::uint64_t generation;
    std::weak_ptr<TimerState> timer;
    bool operator>(const Entry& other) const { return deadline > other.deadline; }
  };
  void Run();
  // On the main thread, for a posted expiry: whether the timer is still armed with that
  // generation; if so it is disarmed. Without a service (shut down) nothing else runs.
  static bool TakeExpiry(TimerService* service, TimerState& timer, std::uint64_t generation);

  std::shared_ptr<Clock> clock_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable flushed_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> entries_;
  std::uint64_t flushRequested_ = 0;
  std::uint64_t flushDone_ = 0;
  std::uint64_t posted_ = 0;
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace engine::detail
