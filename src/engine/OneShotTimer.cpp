/*
 * Start queues a deadline, a worker thread waits for it and posts a closure, and the main thread
 * runs the handler from that closure. Every Start, Stop and Dispose raises the timer's generation,
 * so older queue entries and closures become void without being searched for. The queue and the
 * closures refer to the timer weakly, so a destroyed timer simply does not fire. The service's
 * mutex guards the queue and the state that both threads use.
 */
#include "engine/OneShotTimer.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "engine/Dispatcher.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/detail/TimerService.h"

namespace engine {
namespace detail {

namespace {
// Ten steps of 0.1 sum to slightly less than 1.0, and a deadline of 1.0 must still count as
// reached.
constexpr double DUE_ALLOWANCE_SECONDS = 1e-9;
}  // namespace

TimerService::TimerService(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {
  worker_ = std::thread([this] { Run(); });
}

TimerService::~TimerService() { Shutdown(); }

void TimerService::Shutdown() {
  {
    std::lock_guard lock(mutex_);
    if (stop_ && !worker_.joinable()) return;
    stop_ = true;
  }
  wake_.notify_all();
  // Joined without the lock, because the worker needs the mutex to leave its wait. A thread cannot
  // join itself, hence the id test.
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
  std::lock_guard lock(mutex_);
  // Counts open flush requests as done, so nobody waits for a worker that has ended.
  flushDone_ = flushRequested_;
  flushed_.notify_all();
}

void TimerService::Arm(const std::shared_ptr<TimerState>& timer, double milliseconds) {
  // Negative times count as 0 and are due at once; 250 ms at clock 10.0 gives 10.25.
  double deadline = clock_->NowSeconds() + std::max(0.0, milliseconds) / 1000.0;
  {
    std::lock_guard lock(mutex_);
    ++timer->generation;
    timer->armed = true;
    entries_.push(Entry{deadline, timer->generation, timer});
  }
  wake_.notify_all();
}

void TimerService::Disarm(TimerState& timer, bool dispose) {
  std::lock_guard lock(mutex_);
  ++timer.generation;
  timer.armed = false;
  if (dispose) timer.disposed = true;
}

// Last check on the main thread before the handler runs. Clearing armed first lets the handler
// start the timer again, and a null service means no worker shares the state, so no lock is
// needed.
bool TimerService::TakeExpiry(TimerService* service, TimerState& timer, std::uint64_t generation) {
  // The timer thread reads `armed` under the lock, so it is written under it here too.
  std::unique_lock<std::mutex> lock;
  if (service) lock = std::unique_lock(service->mutex_);
  if (timer.disposed || !timer.armed || timer.generation != generation) return false;
  timer.armed = false;
  return true;
}

// Returns once the worker has posted what is due, not once the handlers have run; those still wait
// for the dispatcher.
void TimerService::Flush() {
  std::unique_lock lock(mutex_);
  if (stop_) return;
  // Nothing due: the worker would post nothing, so spare the round trip.
  if (entries_.empty() || entries_.top().deadline > clock_->NowSeconds() + DUE_ALLOWANCE_SECONDS) return;
  std::uint64_t ticket = ++flushRequested_;
  wake_.notify_all();
  flushed_.wait(lock, [&] { return flushDone_ >= ticket || stop_; });
}

std::uint64_t TimerService::posted() const {
  std::lock_guard lock(mutex_);
  return posted_;
}

void TimerService::Run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    // Read the request before the clock: an ack then covers every expiry due by that time.
    std::uint64_t ticket = flushRequested_;
    double now = clock_->NowSeconds();
    // The same allowance as routine waits: a deadline reached by summed float steps counts.
    while (!entries_.empty() && entries_.top().deadline <= now + DUE_ALLOWANCE_SECONDS) {
      Entry entry = entries_.top();
      entries_.pop();
      std::shared_ptr<TimerState> timer = entry.timer.lock();
      // Armed stays true after posting, until TakeExpiry clears it, so IsRunning still holds for a
      // queued expiry.
      if (!timer || !timer->armed || timer->generation != entry.generation) continue;
      ++posted_;
      std::weak_ptr<TimerState> weak = timer;
      std::weak_ptr<TimerService> service = weak_from_this();
      std::uint64_t generation = entry.generation;
      // Posted with the mutex held, so the closure must not run inside Post: TakeExpiry locks the
      // same mutex.
      MainThreadDispatcher::Post([weak, service, generation] {
        std::shared_ptr<TimerState> t = weak.lock();
        if (!t || !TakeExpiry(service.lock().get(), *t, generation)) return;
        if (t->handler) t->handler();
      });
    }
    if (flushDone_ < ticket) {
      flushDone_ = ticket;
      flushed_.notify_all();
    }
    if (flushRequested_ != ticket) continue;
    if (entries_.empty()) {
      wake_.wait(lock);
    } else {
      // The real clock is waited on; a manual clock's Advance is seen at the next flush or tick.
      double wait = std::clamp(entries_.top().deadline - now, 0.0005, 0.05);
      // A deadline 3 s away is checked again after 50 ms, and one 0.2 ms away after 0.5 ms, which
      // keeps the loop from spinning.
      wake_.wait_for(lock, std::chrono::duration<double>(wait));
    }
  }
}

}  // namespace detail

OneShotTimer::OneShotTimer(std::function<void()> onExpiry) : state_(std::make_shared<detail::TimerState>()) {
  state_->handler = std::move(onExpiry);
  if (Engine::instance) service_ = Engine::instance->timers();
}

OneShotTimer::~OneShotTimer() { Dispose(); }

void OneShotTimer::Start(double milliseconds) {
  if (state_->disposed) return;
  std::shared_ptr<detail::TimerService> service = service_.lock();
  // Covers a timer built before the engine, or one whose earlier service is gone.
  if (!service && Engine::instance) {
    service_ = Engine::instance->timers();
    service = service_.lock();
  }
  if (!service) {
    Log::Error("OneShotTimer: no engine is running; the timer was not started");
    return;
  }
  service->Arm(state_, milliseconds);
}

void OneShotTimer::Stop() {
  if (auto service = service_.lock()) {
    service->Disarm(*state_, false);
  } else {
    ++state_->generation;
    state_->armed = false;
  }
}

void OneShotTimer::Dispose() {
  if (auto service = service_.lock()) {
    service->Disarm(*state_, true);
  } else {
    ++state_->generation;
    state_->armed = false;
    state_->disposed = true;
  }
  // Cleared after the state is marked disposed, so a queued closure turns back before it looks at
  // the handler. This also frees what the handler captured.
  state_->handler = nullptr;
}

// Reads without the lock, since armed is written only by calls made on the main thread.
bool OneShotTimer::IsRunning() const { return state_->armed && !state_->disposed; }

}  // namespace engine
