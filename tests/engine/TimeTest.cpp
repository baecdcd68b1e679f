/*
 * Drives the engine clock with frames of chosen length and checks what Time reports and how often
 * FixedUpdate runs. Scaled time feeds the fixed steps and stops or slows with timeScale, while
 * unscaled time follows the raw frame lengths. A very long frame is cut to a third of a second for
 * scaled time only.
 */
#include <gtest/gtest.h>

#include <array>

#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/TestEngine.h"
#include "engine/Time.h"

using namespace engine;

namespace {

struct FixedCounter : Behaviour {
  int fixedSteps = 0;
  float lastFixedDelta = 0;
  void FixedUpdate() override {
    ++fixedSteps;
    // Read inside a fixed step, deltaTime is the step length of 0.02 s and not the length of the
    // frame.
    lastFixedDelta = Time::deltaTime();
  }
};

}  // namespace

TEST(Time, FixedStepCountsFollowScaledTime) {
  struct Case {
    double frameSeconds;
    int frames;
    float timeScale;
    int expectedSteps;
  };
  const std::array cases{
      Case{1.0 / 60, 60, 1.0f, 50},  // one second at 60 fps: 1 / 0.02
      Case{0.02, 10, 1.0f, 10},      // one step per frame
      Case{0.05, 4, 1.0f, 10},       // 2.5 steps a frame, carried over
      Case{1.0 / 60, 60, 0.5f, 25},  // half speed
      Case{1.0 / 60, 60, 0.0f, 0},   // paused: no fixed steps
      Case{5.0, 1, 1.0f, 16},        // a stall is capped at 1/3 s: 16 whole steps
  };
  for (const Case& c : cases) {
    TestEngine t;
    auto* counter = GameObject::Create("counter")->AddComponent<FixedCounter>();
    Time::timeScale(c.timeScale);
    t.RunFrames(c.frames, c.frameSeconds);
    EXPECT_EQ(counter->fixedSteps, c.expectedSteps)
        << "frame " << c.frameSeconds << " s x" << c.frames << " at scale " << c.timeScale;
    // With no steps run, lastFixedDelta still has its starting 0, so there is nothing to compare.
    if (c.expectedSteps > 0) {
      EXPECT_FLOAT_EQ(counter->lastFixedDelta, 0.02f);
    }
  }
}

TEST(Time, StallCapsDeltaTimeButNotUnscaledDeltaTime) {
  TestEngine t;
  t.RunFrames(1, 1.0 / 60);
  t.RunFrames(1, 5.0);
  EXPECT_FLOAT_EQ(Time::deltaTime(), 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(Time::unscaledDeltaTime(), 5.0f);
  // Scaled time counts the stall as 1/3 s and ends near 0.35 s, while the unscaled clocks end near
  // 5.017 s.
  EXPECT_NEAR(Time::time(), 1.0 / 60 + 1.0 / 3.0, 1e-6);
  EXPECT_NEAR(Time::unscaledTime(), 1.0 / 60 + 5.0, 1e-5);
  EXPECT_NEAR(Time::realtimeSinceStartup(), 1.0 / 60 + 5.0, 1e-5);
  EXPECT_EQ(Time::frameCount(), 2);
}

TEST(Time, TimeScaleZeroStopsScaledTimeOnly) {
  TestEngine t;
  t.RunFrames(30, 1.0 / 60);
  Time::timeScale(0.0f);
  float before = Time::time();
  t.RunFrames(30, 1.0 / 60);
  EXPECT_FLOAT_EQ(Time::time(), before);
  EXPECT_FLOAT_EQ(Time::deltaTime(), 0.0f);
  // Both runs of 30 frames count here: 60 frames of 1/60 s make one second, although scaled time
  // stood still for the second half.
  EXPECT_NEAR(Time::unscaledTime(), 1.0, 1e-5);
  EXPECT_NEAR(Time::unscaledDeltaTime(), 1.0 / 60, 1e-6);
}
