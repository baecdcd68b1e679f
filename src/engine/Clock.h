#pragma once
// The source of "now" for the engine. The app reads the real monotonic clock; tests drive a
// manual clock so that frames, routines and timers run deterministically and without sleeping.
// NowSeconds may be called from the timer worker thread, so implementations are thread-safe.

#include <atomic>
#include <chrono>

namespace engine {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since an arbitrary fixed origin; never goes backwards.
  virtual double NowSeconds() const = 0;
};

class RealClock : public Clock {
 public:
  RealClock() : origin_(std::chrono::steady_clock::now()) {}
  double NowSeconds() const override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin_).count();
  }

 private:
  std::chrono::steady_clock::time_point origin_;
};

class ManualClock : public Clock {
 public:
  explicit ManualClock(double startSeconds = 0.0) : now_(startSeconds) {}
  double NowSeconds() const override { return now_.load(std::memory_order_acquire); }
  // Negative steps are ignored: the clock never goes backwards.
  void Advance(double seconds) {
    if (seconds <= 0.0) return;
    double current = now_.load(std::memory_order_relaxed);
    while (!now_.compare_exchange_weak(current, current + seconds, std::memory_order_acq_rel)) {}
  }
  void Set(double seconds) {
    double current = now_.load(std::memory_order_relaxed);
    while (seconds > current && !now_.compare_exchange_weak(current, seconds, std::memory_order_acq_rel)) {}
  }

 private:
  std::atomic<double> now_;
};

}  // namespace engine
