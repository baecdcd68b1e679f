/*
 * Computes real time from the running engine's clock, giving 0 without an engine, and resets the
 * static frame state.
 */
#include "engine/Time.h"

#include "engine/detail/EngineState.h"

namespace engine {

double Time::realtimeSinceStartupAsDouble() {
  detail::EngineState* state = detail::CurrentState();
  if (!state) return 0.0;
  return state->clock->NowSeconds() - state->startSeconds;
}

float Time::realtimeSinceStartup() { return static_cast<float>(realtimeSinceStartupAsDouble()); }

// These values must match the initialisers in the header, since the statics outlive any one
// engine.
void Time::Reset() {
  time_ = 0.0;
  deltaTime_ = 0.0;
  unscaledTime_ = 0.0;
  unscaledDeltaTime_ = 0.0;
  timeScale_ = 1.0;
  fixedDeltaTime_ = 0.02;
  fixedTime_ = 0.0;
  maximumDeltaTime_ = 1.0 / 3.0;
  inFixedStep_ = false;
  frameCount_ = 0;
}

}  // namespace engine
