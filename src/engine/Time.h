#pragma once
// Frame time as the game reads it. Written by the engine at the start of each frame and around
// each fixed step; read on the main thread only. Values are floats like a common game engine,
// kept as doubles inside so that a long session does not lose precision.

namespace engine {

class Engine;

class Time {
 public:
  // Scaled time at the start of this frame (during a fixed step: the fixed step's time).
  static float time() { return static_cast<float>(inFixedStep_ ? fixedTime_ : time_); }
  // Scaled, capped frame time (during a fixed step: fixedDeltaTime).
  static float deltaTime() { return static_cast<float>(inFixedStep_ ? fixedDeltaTime_ : deltaTime_); }
  static float unscaledTime() { return static_cast<float>(unscaledTime_); }
  // Real length of the last frame, not capped: a frame after a stall may last seconds.
  static float unscaledDeltaTime() { return static_cast<float>(unscaledDeltaTime_); }
  // Real seconds since the engine started, read from the clock at the time of the call.
  static float realtimeSinceStartup();
  static double realtimeSinceStartupAsDouble();
  static float timeScale() { return static_cast<float>(timeScale_); }
  // Negative scales are refused (kept at 0).
  static void timeScale(float value) { timeScale_ = value > 0.0f ? value : 0.0; }
  static float fixedDeltaTime() { return static_cast<float>(fixedDeltaTime_); }
  // Steps shorter than a tenth of a millisecond are refused.
  static void fixedDeltaTime(float value) {
    if (value >= 0.0001f) fixedDeltaTime_ = value;
  }
  static float fixedTime() { return static_cast<float>(fixedTime_); }
  static float maximumDeltaTime() { return static_cast<float>(maximumDeltaTime_); }
  static void maximumDeltaTime(float value) {
    if (value > 0.0f) maximumDeltaTime_ = value;
  }
  static bool inFixedTimeStep() { return inFixedStep_; }
  // Frames started so far; 1 during the first frame.
  static int frameCount() { return frameCount_; }
  static double timeAsDouble() { return inFixedStep_ ? fixedTime_ : time_; }
  static double unscaledTimeAsDouble() { return unscaledTime_; }

 private:
  friend class Engine;
  static void Reset();

  static inline double time_ = 0.0;
  static inline double deltaTime_ = 0.0;
  static inline double unscaledTime_ = 0.0;
  static inline double unscaledDeltaTime_ = 0.0;
  static inline double timeScale_ = 1.0;
  static inline double fixedDeltaTime_ = 0.02;
  static inline double fixedTime_ = 0.0;
  static inline double maximumDeltaTime_ = 1.0 / 3.0;
  static inline bool inFixedStep_ = false;
  static inline int frameCount_ = 0;
};

}  // namespace engine
