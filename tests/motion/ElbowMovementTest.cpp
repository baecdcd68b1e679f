#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "motion/PairFixture.h"
#include "motion/SensorScenario.h"

namespace OrvelConnect {
namespace {

using testing::Hinge;
using testing::ScriptedElbow;
using testing::Sensor;
using testing::SensorScenario;

// The session as a client does it: rest at the start (0°) while it is set, hold the end (90°)
// while it is set, back to rest for the round start, then ten repetitions of 2 s each, then rest.
constexpr double SET_START_AT = 2.5;
constexpr double SET_END_AT = 5.5;
constexpr double ROUND_START_AT = 8.5;
constexpr double MOVING_FROM = 9.0;
constexpr double PERIOD = 2.0;
constexpr int REPETITIONS = 10;
constexpr float END_DEGREES = 90.0f;

float ElbowAngle(double t) {
  if (t < 3.0) return 0.0f;
  if (t < 6.0) return END_DEGREES;
  if (t < MOVING_FROM) return 0.0f;
  const double moving = t - MOVING_FROM;
  if (moving >= PERIOD * REPETITIONS) return 0.0f;
  const double phase = 2.0 * 3.14159265358979 * moving / PERIOD;
  return static_cast<float>(END_DEGREES * (1.0 - std::cos(phase)) / 2.0);
}

// Two sensors connected and the script started; times are script seconds.
struct ElbowSession : SensorScenario {
  explicit ElbowSession(float noiseDegrees) {
    sim->AddPeripheral(Sensor("orvel-3F2A"));
    sim->AddPeripheral(Sensor("orvel-81C4", 1));
    manager->RestartScan();
    connected = AdvanceUntil([&] { return manager->IsConnected(); }, 10.0);
    start = engine.clock().NowSeconds();
    sim->SetMovement(std::make_shared<ScriptedElbow>(
        [t0 = start](double seconds) { return ElbowAngle(seconds - t0); }, noiseDegrees));
  }
  void RunTo(double scriptSeconds) { engine.Advance(scriptSeconds - Now()); }
  double Now() { return engine.clock().NowSeconds() - start; }

  bool connected = false;
  double start = 0.0;
};

TEST(ElbowMovementTest, TenRepetitionsCountTen) {
  struct Case {
    float noise;
    int forgiveness;
  };
  const std::array<Case, 4> cases{{{0.0f, 0}, {1.0f, 0}, {0.0f, 100}, {1.0f, 100}}};
  for (const Case& c : cases) {
    const std::string row =
        "noise " + std::to_string(c.noise) + ", forgiveness " + std::to_string(c.forgiveness);
    ElbowSession session(c.noise);
    ASSERT_TRUE(session.connected) << row;
    DeviceManager& manager = *session.manager;
    manager.SetForgiveness(c.forgiveness);
    int starts = 0;
    int ends = 0;
    manager.SetStartJustReachedCallback([&] { ++starts; }, 0);
    manager.SetEndJustReachedCallback([&] { ++ends; }, 0);

    session.RunTo(SET_START_AT);
    manager.SetStartPosition(0);
    session.RunTo(SET_END_AT);
    manager.SetEndPosition(0);
    ASSERT_TRUE(manager.ArePairsReady()) << row;
    EXPECT_NEAR(END_DEGREES, manager.GetRomAngle(0), 1.5f) << row;
    session.RunTo(ROUND_START_AT);
    EXPECT_EQ(-1, manager.GetIntegerPosition(0)) << row;
    manager.GetDevicePair(0).resetRepetitionCount();
    session.RunTo(MOVING_FROM + PERIOD * REPETITIONS + 1.0);
    EXPECT_EQ(REPETITIONS, manager.GetDevicePair(0).repetitionNumber) << row;
    // The end and the start were each reached once more while the positions were set.
    EXPECT_EQ(REPETITIONS + 1, ends) << row;
    EXPECT_EQ(REPETITIONS + 1, starts) << row;
    EXPECT_EQ(-1.0f, manager.GetLinearPosition(0)) << row;
  }
}

TEST(ElbowMovementTest, TheSameMovementSetsStartAndEndByItself) {
  ElbowSession session(1.0f);
  ASSERT_TRUE(session.connected);
  session.RunTo(ROUND_START_AT);
  session.manager->StartAdjusting(0);
  DevicePair& pair = session.manager->GetDevicePair(0);
  int progressSeen = 0;
  while (pair.isAdjusting() && session.Now() < MOVING_FROM + PERIOD * REPETITIONS) {
    session.engine.RunFrames(1);
    progressSeen = std::max(progressSeen, pair.adjustProgress());
  }
  ASSERT_FALSE(pair.isAdjusting());
  EXPECT_EQ(5, progressSeen);
  EXPECT_EQ(DEVICE_PAIR_READY_STATUS::START_N_END_SET, pair.ReadyStatus());
  EXPECT_LE(Angle(pair.qStart, Hinge(0.0f)), 6.0f);
  EXPECT_LE(Angle(pair.qEnd, Hinge(END_DEGREES)), 6.0f);
  // Found within the first three repetitions; the positions it found count the rest.
  EXPECT_LT(session.Now(), MOVING_FROM + 3 * PERIOD);
  // Round start at the next return to the start.
  const double bottom = MOVING_FROM + std::ceil((session.Now() - MOVING_FROM) / PERIOD) * PERIOD;
  session.RunTo(bottom + 0.1);
  pair.resetRepetitionCount();
  const int left = static_cast<int>(std::lround((MOVING_FROM + PERIOD * REPETITIONS - bottom) / PERIOD));
  ASSERT_GE(left, 5);
  session.RunTo(MOVING_FROM + PERIOD * REPETITIONS + 1.0);
  EXPECT_EQ(left, pair.repetitionNumber);
}

}  // namespace
}  // namespace OrvelConnect
