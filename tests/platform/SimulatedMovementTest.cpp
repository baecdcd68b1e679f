#include "platform/ble/SimulatedMovement.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/Input.h"
#include "engine/TestEngine.h"

using namespace platform;
using engine::Quaternion;

namespace {

float AngleBetween(Quaternion a, Quaternion b) { return Quaternion::Angle(a, b); }

// The swing's own profile at `t`, without holds.
float CosineAt(const ScriptedJointMovement::Options& o, double t) {
  return static_cast<float>(o.fromDegrees +
                            (o.toDegrees - o.fromDegrees) *
                                (1.0 - std::cos(2.0 * 3.14159265358979 * t / o.periodSeconds)) / 2.0);
}

TEST(ScriptedJointMovement, SwingsBetweenItsAnglesOncePerPeriod) {
  ScriptedJointMovement::Options o;
  o.fromDegrees = 10;
  o.toDegrees = 100;
  o.periodSeconds = 4;
  o.axis = {0, 0, 2};
  o.proximal = Quaternion::AngleAxis(30, {0, 1, 0});
  ScriptedJointMovement m(o);
  const std::pair<double, float> cases[] = {{0.0, 10}, {1.0, 55}, {2.0, 100},
                                            {3.0, 55}, {4.0, 10}, {6.0, 100}};
  for (const auto& [t, angle] : cases) {
    SCOPED_TRACE(t);
    EXPECT_NEAR(m.AngleAt(t), angle, 1e-3);
    JointPose pose = m.PoseAt(t);
    EXPECT_NEAR(AngleBetween(pose.proximal, o.proximal), 0.0f, 0.05f);
    // The second sensor is the first turned by the joint angle about the axis.
    EXPECT_NEAR(AngleBetween(pose.proximal, pose.distal), angle, 0.05f);
    EXPECT_NEAR(pose.position, (angle - 10) / 90, 1e-3);
  }
}

TEST(ScriptedJointMovement, HoldsAnEndWhileToldAndSwingsOnBackFromIt) {
  ScriptedJointMovement::Options o;
  o.fromDegrees = 10;
  o.toDegrees = 100;
  o.periodSeconds = 4;
  ScriptedJointMovement m(o);
  bool hold = true;
  int asked = 0;
  m.HoldAtEnds([&] {
    ++asked;
    return hold;
  });
  // Frames of 0.1 s: nothing is asked on the way up; from the upper end on the joint waits there.
  double t = 0.0;
  for (; t < 1.95; t += 0.1) {
    m.Tick(t);
    EXPECT_NEAR(m.AngleAt(t), CosineAt(o, t), 1e-3) << t;
  }
  EXPECT_EQ(asked, 0);
  for (; t < 5.0; t += 0.1) {
    m.Tick(t);
    EXPECT_NEAR(m.AngleAt(t), 100.0f, 0.2f) << t;
  }
  EXPECT_TRUE(m.holding());
  EXPECT_GT(asked, 25);
  // Let go at 5 s, it swings back as from the end, is asked once at the lower end 2 s later
  // (and let go on at once), and once more at the upper end 2 s after that.
  hold = false;
  m.Tick(t);
  EXPECT_FALSE(m.holding());
  const double leftAt = t;
  const int askedBefore = asked;
  for (; t < leftAt + 3.95; t += 0.1) {
    m.Tick(t);
    EXPECT_NEAR(m.AngleAt(t), CosineAt(o, 2.0 + t - leftAt), 0.01f) << t;
    if (std::fabs(t - leftAt - 2.0) > 0.05) {
      EXPECT_EQ(asked, askedBefore + (t - leftAt > 2.0 ? 1 : 0)) << t;
    }
  }
  EXPECT_NEAR(m.AngleAt(leftAt + 2.0), 10.0f, 0.01f);
  m.Tick(leftAt + 4.05);
  EXPECT_EQ(asked, askedBefore + 2);
  // Held at the lower end as well.
  hold = true;
  for (; t < leftAt + 7.0; t += 0.1) m.Tick(t);
  EXPECT_TRUE(m.holding());
  EXPECT_NEAR(m.AngleAt(t), 10.0f, 0.2f);
  // Without a hold the swing goes on at once, from where it rested.
  m.HoldAtEnds({});
  const double goesOn = t;
  for (; t < goesOn + 1.95; t += 0.1) m.Tick(t);
  EXPECT_FALSE(m.holding());
  EXPECT_NEAR(m.AngleAt(goesOn + 2.0), 100.0f, 0.5f);
}

TEST(ScriptedJointMovement, NoiseIsBoundedAndAFunctionOfSeedAndTime) {
  ScriptedJointMovement::Options o;
  o.noiseDegrees = 2.0f;
  o.seed = 5;
  ScriptedJointMovement a(o), b(o);
  o.seed = 6;
  ScriptedJointMovement c(o);
  bool differs = false;
  for (double t = 0.5; t < 1.5; t += 0.02) {
    float clean = a.AngleAt(t);
    float noisy = Quaternion::Angle(a.PoseAt(t).proximal, a.PoseAt(t).distal);
    // AngleAt leaves the noise out. The limit is the 2 degrees of noise plus 0.05 for rounding.
    EXPECT_LE(std::fabs(noisy - clean), 2.05f);
    // Two objects with equal options must agree exactly, whatever calls came before, so the noise
    // cannot come from a running generator.
    EXPECT_EQ(a.PoseAt(t).distal, b.PoseAt(t).distal);
    differs = differs || !(a.PoseAt(t).distal == c.PoseAt(t).distal);
  }
  EXPECT_TRUE(differs);
}

TEST(KeyboardJointMovement, TheKeysMoveTheAngleAtItsSpeedWithinItsLimits) {
  engine::TestEngine engine;
  KeyboardJointMovement::Options o;
  o.minDegrees = 0;
  o.maxDegrees = 90;
  o.startDegrees = 20;
  o.degreesPerSecond = 30;
  KeyboardJointMovement m(o);
  // The first call only sets the starting time. The next, one second later, adds 30 degrees to the
  // initial 20.
  m.PoseAt(0.0);
  engine::Input::SetKey(engine::KeyCode::UpArrow, true);
  m.PoseAt(1.0);
  EXPECT_NEAR(m.angle(), 50, 1e-3);
  // Nine more seconds would add 270 degrees, but the angle stops at 90.
  m.PoseAt(10.0);
  EXPECT_NEAR(m.angle(), 90, 1e-3);
  engine::Input::SetKey(engine::KeyCode::UpArrow, false);
  engine::Input::SetKey(engine::KeyCode::DownArrow, true);
  // 1.5 s downwards takes 45 degrees off 90.
  JointPose pose = m.PoseAt(11.5);
  EXPECT_NEAR(m.angle(), 45, 1e-3);
  EXPECT_NEAR(pose.position, 0.5f, 1e-3);
  EXPECT_NEAR(Quaternion::Angle(pose.proximal, pose.distal), 45, 0.05f);
  // A call for an earlier moment (a second sensor catching up) moves nothing.
  m.PoseAt(11.0);
  EXPECT_NEAR(m.angle(), 45, 1e-3);
  engine::Input::SetKey(engine::KeyCode::DownArrow, false);
  m.SetAngle(-5);
  EXPECT_EQ(m.angle(), 0);
}

// After the header lines come time, q1 and the relative rotation (both w first), then two
// calibration levels.
constexpr const char* SESSION_FILE =
    "\n{\"client\":\"c1\",\"ROM\":80}\n{\"prescriptionID\":\"p\"}"
    "\n0, 1, 0, 0, 0, 1, 0, 0, 0, 3, 3"
    "\n0.1, 0.9659258, 0, 0.258819, 0, 0.7071068, 0.7071068, 0, 0, 2, 3"
    "\n0.2, 1, 0, 0, 0, 0.7071068, 0, 0, 0.7071068, 1, 0";

TEST(SessionReplayMovement, ReadsTheDataLinesOfASessionFile) {
  std::string error;
  auto replay = SessionReplayMovement::FromText(SESSION_FILE, &error);
  ASSERT_TRUE(replay) << error;
  ASSERT_EQ(replay->samples().size(), 3u);
  const auto& s = replay->samples()[1];
  EXPECT_DOUBLE_EQ(s.time, 0.1);
  EXPECT_NEAR(s.q1.w, 0.9659258f, 1e-6);
  EXPECT_NEAR(s.q1.y, 0.258819f, 1e-6);
  EXPECT_NEAR(s.relative.x, 0.7071068f, 1e-6);
  EXPECT_EQ(s.calibration1, 2);

  // Played from its first call; the second sensor is q1·r, and the recording repeats.
  JointPose p0 = replay->PoseAt(50.0);
  EXPECT_EQ(p0.calibration[0], 3);
  // An offset of 0.15 s still shows the sample of 0.1 s unchanged, without blending towards the
  // next.
  JointPose p1 = replay->PoseAt(50.15);
  EXPECT_NEAR(Quaternion::Angle(p1.proximal, s.q1), 0, 0.05f);
  EXPECT_NEAR(Quaternion::Angle(p1.distal, s.q1 * s.relative), 0, 0.05f);
  EXPECT_EQ(p1.calibration[0], 2);
  JointPose p2 = replay->PoseAt(50.25);
  EXPECT_EQ(p2.calibration[1], 0);
  // The last sample, at 0.2 s, is still shown at 0.25; by 0.31 the recording has started over.
  EXPECT_EQ(replay->PoseAt(50.31).calibration[0], 3);
}

TEST(SessionReplayMovement, RefusesLinesThatLookLikeDataButDoNotParse) {
  // Data lines have two columns, with a value from 0 to 255, or eleven. Times may not run
  // backwards, and a file without data is refused.
  const std::pair<const char*, bool> cases[] = {
      {"{}\n{}\n0.5, 128\n1.0, 255", true},
      {"\n0, 1, 0, 0, 0, 1, 0, 0, 0, 3, 3\n", true},
      {"{}\n{}", false},
      {"", false},
      {"0.5, 300", false},
      {"0.5, -1", false},
      {"0.5, 12, 13", false},
      {"0, 1, 0, 0, 0, 1, 0, 0, 0, 3", false},
      {"0, 1, 0, x, 0, 1, 0, 0, 0, 3, 3", false},
      {"0, 1, 0, 0, 0, 1, 0, 88888888888888888888, 0, 3, 3", false},
      {"1.0, 12\n0.5, 12", false},
      {"nan, 12", false},
  };
  for (const auto& [text, ok] : cases) {
    std::string error;
    EXPECT_EQ(SessionReplayMovement::FromText(text, &error) != nullptr, ok) << text;
    // The error text is filled exactly when no replay is returned.
    EXPECT_EQ(error.empty(), ok) << text;
  }
  std::string error;
  EXPECT_EQ(SessionReplayMovement::FromFile("/nonexistent/session.txt", &error), nullptr);
  EXPECT_NE(error.find("cannot open"), std::string::npos);
}

}  // namespace
