#pragma once
// The engine: owns the clock, the frame loop, the objects and scenes, the routines and the timer
// thread. One at a time (Engine::instance); created and run on the main thread. A frame runs:
// frame-start hooks around the delivery of queued work, scene loads → fixed steps (FixedUpdate, fixed-step
// routines, physics hook) → Update → routines → LateUpdate → end-of-frame routines → removal of destroyed
// objects → draw hook.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "engine/Clock.h"

namespace engine {

namespace detail {
struct EngineState;
class TimerService;
}  // namespace detail

// Where a frame-start hook runs: before the queued work is delivered (a source that posts work,
// so that what it posts is delivered in the same frame) or right after it (work that consumes
// what was delivered, so that the fixed steps and Update of the same frame see the result).
enum class FrameStage { BEFORE_DISPATCH = 0, AFTER_DISPATCH = 1 };

struct EngineOptions {
  // The source of time; the real monotonic clock when empty.
  std::shared_ptr<Clock> clock;
  // The settings file; empty: $XDG_CONFIG_HOME/orvel/settings.json.
  std::string settingsPath;
  // A folder for the rotating log file; empty: console only.
  std::string logFolder;
  // Frames per second Run() aims for.
  double targetFrameRate = 60.0;
  // Each frame waits for the timer thread to hand over every expiry due by the clock's time, so a
  // manual clock drives timers deterministically. Leave off with the real clock.
  bool synchronousTimers = false;
};

class Engine {
 public:
  static inline Engine* instance = nullptr;

  explicit Engine(EngineOptions options = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // One frame at the clock's current time.
  void RunFrame();
  // Runs frames paced to the target frame rate until Quit (or `maxFrames` frames, if not negative).
  void Run(int maxFrames = -1);
  void Quit();
  bool quitRequested() const;
  // Async-signal-safe: asks the running loop to end after its current frame (SIGINT, SIGTERM), so
  // shutdown still saves settings and flushes the log.
  static void RequestQuitFromSignal() noexcept;

  // Called once per fixed step with the step length, after FixedUpdate and fixed-step routines.
  void SetPhysicsStep(std::function<void(float)> step);
  // Called at the end of each frame, after destroyed objects are removed; it presents the frame.
  void SetDrawHook(std::function<void()> draw);
  // Runs `work` at the start of every frame at `stage`, in the order added; returns an id for
  // RemoveFrameStartHook. Main thread.
  int AddFrameStartHook(FrameStage stage, std::function<void()> work);
  void RemoveFrameStartHook(int id);
  void targetFrameRate(double fps);
  double targetFrameRate() const;

  Clock& clock() const;
  // Engine-internal state for the engine's own classes.
  detail::EngineState& state() { return *state_; }
  std::shared_ptr<detail::TimerService> timers() const;

 private:
  static inline std::atomic<bool> signalQuit_{false};
  std::unique_ptr<detail::EngineState> state_;
};

}  // namespace engine
