#pragma once
// A fresh engine for one test: a manual clock, timers driven by it, settings in a temp folder
// removed afterwards, links recorded instead of opened. Frames are stepped by the test.
// Shutting down calls OnDisable and OnDestroy, so whatever behaviours report into must be declared
// before the TestEngine (it then outlives it).

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/Clock.h"
#include "engine/Engine.h"

namespace engine {

class TestEngine {
 public:
  TestEngine();
  explicit TestEngine(EngineOptions options);
  ~TestEngine();
  TestEngine(const TestEngine&) = delete;
  TestEngine& operator=(const TestEngine&) = delete;

  // Advances the clock by dt and runs a frame, n times.
  void RunFrames(int n, double dt = 1.0 / 60);
  // Runs frames of dt until `seconds` have passed on the clock.
  void Advance(double seconds, double dt = 1.0 / 60);
  // Lets the timer thread hand over every expiry due now without running a frame: their handlers
  // wait in the dispatch queue for the next frame.
  void FlushTimers();

  ManualClock& clock() { return *clock_; }
  Engine& engine() { return *engine_; }
  const std::filesystem::path& folder() const { return folder_; }
  // Links passed to App::OpenURL during the test.
  const std::vector<std::string>& openedUrls() const { return *openedUrls_; }

 private:
  std::filesystem::path folder_;
  std::shared_ptr<ManualClock> clock_;
  std::shared_ptr<std::vector<std::string>> openedUrls_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace engine
