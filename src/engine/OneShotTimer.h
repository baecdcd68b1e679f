#pragma once
// A re-armable one-shot timer. It expires on the engine's timer thread and its handler runs on the
// main loop. Start, Stop and Dispose are called on the main thread; a timer that was re-armed,
// stopped or disposed never delivers an expiry from before that call, even one already queued.

#include <functional>
#include <memory>

namespace engine {

namespace detail {
struct TimerState;
class TimerService;
}  // namespace detail

class OneShotTimer {
 public:
  explicit OneShotTimer(std::function<void()> onExpiry);
  ~OneShotTimer();
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;

  // Arms (or re-arms) the timer to expire `milliseconds` from now by the engine's clock.
  void Start(double milliseconds);
  void Stop();
  // Stops for good; later Starts are ignored.
  void Dispose();
  // Armed and not yet delivered.
  bool IsRunning() const;

 private:
  std::shared_ptr<detail::TimerState> state_;
  std::weak_ptr<detail::TimerService> service_;
};

}  // namespace engine
