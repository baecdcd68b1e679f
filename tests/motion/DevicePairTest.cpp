/*
 * Checks how a pair of joint sensors turns its relative orientation into a position, start and end
 * events and a repetition count, and how changes of membership affect that. The fixture supplies
 * two connected sensors already joined in a pair. Movement tests store a start and an end, which
 * lays 21 nodes between them, then call Hold to write an orientation and run one update. An
 * orientation within the accepted angle takes the position of its nearest node. The last two tests
 * use one unit in place of two, carrying either two orientations or a linear value.
 */
#include "motion/DevicePair.h"

#include <gtest/gtest.h>

#include <array>

#include "engine/TestEngine.h"
#include "engine/Time.h"
#include "motion/PairFixture.h"

namespace OrvelConnect {
namespace {

using testing::AxisAngle;
using testing::ConnectedSensor;
using testing::Hinge;
using testing::Hold;

class DevicePairTest : public ::testing::Test {
 protected:
  // The order of the two calls matters: the first device added becomes Device1, and the name and
  // order tests rely on orvelA starting there.
  DevicePairTest() : pair(nullptr, "Player1") {
    pair.AddDeviceToPair(first);
    pair.AddDeviceToPair(second);
  }

  // Start at 0°, end at 100° about the hinge: nodes every 5°.
  void SetRange() {
    pair.SetStartPosition(Hinge(0));
    pair.SetEndPosition(Hinge(100));
  }

  // Declared first, so it is constructed before the devices and the pair and destroyed after them.
  engine::TestEngine engine;
  std::shared_ptr<Device> first = ConnectedSensor("orvelA");
  std::shared_ptr<Device> second = ConnectedSensor("orvelB");
  DevicePair pair;
};

TEST_F(DevicePairTest, ForgivenessIsClampedAndGivesTheAcceptanceAngle) {
  struct Case {
    int value, stored, degrees;
  };
  // The rows fit 36° plus 4.5° for each full ten of the stored value, cut to a whole degree: 50
  // gives 36 + 22.5 = 58.5, so 58, while 3 still gives 36. The first two rows show clamping to 0
  // and 100 before the angle is derived.
  const std::array<Case, 8> cases{{{150, 100, 81},
                                   {-5, 0, 36},
                                   {0, 0, 36},
                                   {3, 3, 36},
                                   {10, 10, 40},
                                   {11, 11, 40},
                                   {50, 50, 58},
                                   {100, 100, 81}}};
  for (const Case& c : cases) {
    pair.forgiveness(c.value);
    EXPECT_EQ(c.stored, pair.forgiveness()) << c.value;
    EXPECT_EQ(c.degrees, pair.ForgivenessDeg()) << c.value;
  }
}

TEST_F(DevicePairTest, ReadyStatusFollowsTheSetPositions) {
  EXPECT_EQ(DEVICE_PAIR_READY_STATUS::NO_POSITIONS_SET, pair.ReadyStatus());
  // An end without a start still counts as no positions, whereas a start alone has its own status
  // further down.
  pair.SetEndPosition(Hinge(60));
  EXPECT_EQ(DEVICE_PAIR_READY_STATUS::NO_POSITIONS_SET, pair.ReadyStatus());
  // Moves the clock off zero so that the lastSetTime checks below can tell a recorded time from an
  // initial 0.
  engine.Advance(2.0);
  pair.SetStartPosition(Hinge(0));
  EXPECT_EQ(DEVICE_PAIR_READY_STATUS::START_N_END_SET, pair.ReadyStatus());
  EXPECT_NEAR(60.0f, pair.GetRomAngle(), 0.01f);
  // The 60° range is cut into 20 equal steps of 3°, which needs 21 nodes because both ends are
  // included; node 10 therefore lies at 30°.
  EXPECT_NEAR(3.0f, pair.stepAngle, 0.001f);
  ASSERT_EQ(21u, pair.nodeQs.size());
  EXPECT_NEAR(0.0f, Angle(pair.nodeQs.front(), Hinge(0)), 0.01f);
  EXPECT_NEAR(30.0f, Angle(pair.nodeQs[10], Hinge(0)), 0.01f);
  EXPECT_NEAR(0.0f, Angle(pair.nodeQs.back(), Hinge(60)), 0.01f);
  EXPECT_NEAR(engine::Time::realtimeSinceStartup(), pair.lastSetTime, 1e-3f);
  EXPECT_GT(pair.lastSetTime, 1.9f);

  pair.ResetStartEndPositions();
  EXPECT_EQ(DEVICE_PAIR_READY_STATUS::NO_POSITIONS_SET, pair.ReadyStatus());
  EXPECT_FALSE(pair.IsStartEndSet());
  // Setting only the start after the reset shows that the end was cleared too; a leftover end
  // would make the status START_N_END_SET.
  pair.SetStartPosition(Hinge(0));
  EXPECT_EQ(DEVICE_PAIR_READY_STATUS::START_SET, pair.ReadyStatus());
}

TEST_F(DevicePairTest, PositionCallbacksAndRepetitionsAlongTheNodes) {
  SetRange();
  int starts = 0;
  int ends = 0;
  pair.StartJustReachedCallback = [&] { ++starts; };
  pair.EndJustReachedCallback = [&] { ++ends; };
  struct Step {
    float degrees;
    float linear;
    int integer;
    int starts, ends, reps;
  };
  // The linear position is node / 10 - 1, so node 19 gives 0.9. A callback fires only when its end
  // of the range is reached after the opposite one: going 95°, 80°, 95° adds nothing, because the
  // start was not visited in between. A repetition is counted on arrival at the end.
  const std::array<Step, 8> steps{{
      {0, -1.0f, -1, 1, 0, 0},  // node 0: the start
      {95, 0.9f, 1, 1, 1, 1},   // node 19: the end, one repetition
      {80, 0.6f, 0, 1, 1, 1},   // node 16
      {95, 0.9f, 1, 1, 1, 1},   // back near the end: nothing new
      {52, 0.0f, 0, 1, 1, 1},   // node 10 is the nearest (2° away)
      {5, -0.9f, -1, 2, 1, 1},  // node 1: the start again
      {100, 1.0f, 1, 2, 2, 2},  // node 20
      {2, -1.0f, -1, 3, 2, 2},  // node 0 is nearer than node 1
  }};
  for (const Step& s : steps) {
    Hold(pair, *second, Hinge(s.degrees));
    EXPECT_NEAR(s.linear, pair.LinearPosition, 1e-5f) << s.degrees;
    EXPECT_EQ(s.integer, pair.IntegerPosition) << s.degrees;
    EXPECT_EQ(s.starts, starts) << s.degrees;
    EXPECT_EQ(s.ends, ends) << s.degrees;
    EXPECT_EQ(s.reps, pair.repetitionNumber) << s.degrees;
  }
}

TEST_F(DevicePairTest, OffThePathThePositionHolds) {
  SetRange();
  // Gives the pair a known position first, so that the rejected orientation below has something to
  // leave unchanged.
  Hold(pair, *second, Hinge(95));
  ASSERT_NEAR(0.9f, pair.LinearPosition, 1e-5f);
  // 40° off node 19 across the hinge: farther than the 36° the default forgiveness accepts.
  const Quaternion off = Multiply(Hinge(95), AxisAngle(40, 1, 0, 0));
  Hold(pair, *second, off);
  EXPECT_NEAR(0.9f, pair.LinearPosition, 1e-5f);
  EXPECT_EQ(1, pair.IntegerPosition);
  // Forgiveness 20 accepts 45°.
  pair.forgiveness(20);
  // Again 40° off the path, but now within 45°. The nearest node is 10, at 50°, so the position
  // moves from 0.9 to 0.0, which shows the orientation was accepted.
  Hold(pair, *second, Multiply(Hinge(50), AxisAngle(40, 1, 0, 0)));
  EXPECT_NEAR(0.0f, pair.LinearPosition, 1e-5f);
}

TEST_F(DevicePairTest, EqualAnglesTakeTheLowerNode) {
  // Start and end in the same place: every node is at the same angle.
  pair.SetStartPosition(Hinge(30));
  pair.SetEndPosition(Hinge(30));
  Hold(pair, *second, Hinge(30));
  // Node 0 maps to exactly -1, so a pair without any range rests at the start rather than at the
  // end.
  EXPECT_EQ(0.0f, pair.i_min);
  EXPECT_EQ(-1.0f, pair.LinearPosition);
}

TEST_F(DevicePairTest, RoundStartCountsTheFirstRepetitionFromRest) {
  SetRange();
  struct Case {
    const char* name;
    float restDegrees;
    int repsAfterOneMovement;
  };
  // Resting at the start: the first arrival at the end counts. Standing at the end: the start
  // must be reached first, so the first arrival back at the end is the first repetition.
  const std::array<Case, 2> cases{{{"at start", 0, 1}, {"at end", 100, 0}}};
  // Both rows share one pair, so the reset must also clear the count of the row before. In the
  // second row the pair rests at 100°, and 50° then 100° adds nothing; only after 0° does the next
  // arrival at 100° count as 1.
  for (const Case& c : cases) {
    Hold(pair, *second, Hinge(c.restDegrees));
    Hold(pair, *second, Hinge(c.restDegrees));
    pair.resetRepetitionCount();
    EXPECT_EQ(0, pair.repetitionNumber) << c.name;
    Hold(pair, *second, Hinge(50));
    Hold(pair, *second, Hinge(100));
    EXPECT_EQ(c.repsAfterOneMovement, pair.repetitionNumber) << c.name;
    Hold(pair, *second, Hinge(0));
    Hold(pair, *second, Hinge(100));
    EXPECT_EQ(c.repsAfterOneMovement + 1, pair.repetitionNumber) << c.name;
  }
}

TEST_F(DevicePairTest, SwapReversesTheNodesOnlyWhenBothAreSet) {
  pair.SetStartPosition(Hinge(0));
  // With no end stored there is nothing to exchange, so the start has to stay at 0°.
  pair.SwapPositions();
  EXPECT_NEAR(0.0f, Angle(pair.qStart, Hinge(0)), 0.01f);
  pair.SetEndPosition(Hinge(100));
  pair.SwapPositions();
  EXPECT_NEAR(0.0f, Angle(pair.qStart, Hinge(100)), 0.01f);
  EXPECT_NEAR(0.0f, Angle(pair.qEnd, Hinge(0)), 0.01f);
  EXPECT_NEAR(0.0f, Angle(pair.nodeQs.front(), Hinge(100)), 0.01f);
  // 0° was the start before the swap and is now the last node, hence position 1 instead of -1.
  Hold(pair, *second, Hinge(0));
  EXPECT_EQ(1.0f, pair.LinearPosition);
}

TEST_F(DevicePairTest, MembershipMovesTheSecondDeviceUp) {
  EXPECT_EQ(DEVICE_PAIR_CONNECTION_STATUS::TWO_CONNECTED_DEVICES, pair.ConnectionStatus());
  EXPECT_EQ("orvelA | orvelB", pair.GetDeviceNames());
  EXPECT_EQ(&pair, first->Pair);
  // Removing the first device also clears its back pointer and moves the second into its slot, so
  // a lone member is found in Device1. The joined name text is empty unless two devices are
  // present.
  pair.RemoveDeviceFromPair(*first);
  EXPECT_EQ(second, pair.Device1());
  EXPECT_EQ(nullptr, pair.Device2());
  EXPECT_EQ(nullptr, first->Pair);
  EXPECT_EQ(DEVICE_PAIR_CONNECTION_STATUS::ONE_CONNECTED_DEVICE, pair.ConnectionStatus());
  EXPECT_EQ("", pair.GetDeviceNames());
  // Adding a member again does not count it twice.
  pair.AddDeviceToPair(second);
  EXPECT_EQ(DEVICE_PAIR_CONNECTION_STATUS::ONE_CONNECTED_DEVICE, pair.ConnectionStatus());
  pair.AddDeviceToPair(first);
  auto third = ConnectedSensor("orvelC");
  // The pair is full with two members, so a third is refused and its Pair stays null.
  pair.AddDeviceToPair(third);
  EXPECT_EQ(nullptr, third->Pair);
  EXPECT_EQ(DEVICE_PAIR_CONNECTION_STATUS::TWO_CONNECTED_DEVICES, pair.ConnectionStatus());
}

TEST_F(DevicePairTest, SetDeviceOrderSwapsOnlyWhenBothNamesArePresent) {
  struct Case {
    const char* one;
    const char* two;
    const char* expectedFirst;
  };
  // Names match on a part of the device name, as "elB" does for orvelB. The first device goes from
  // A to B in row one and back to A in row two; "X" matches nothing, so row three leaves A, and
  // row four puts B first.
  const std::array<Case, 4> cases{
      {{"B", "A", "orvelB"}, {"A", "B", "orvelA"}, {"B", "X", "orvelA"}, {"elB", "elA", "orvelB"}}};
  // Each row starts from the order the previous row left.
  for (const Case& c : cases) {
    pair.SetDeviceOrder(c.one, c.two);
    EXPECT_EQ(c.expectedFirst, pair.Device1()->Name()) << c.one << " " << c.two;
  }
}

TEST_F(DevicePairTest, ADeviceThatDropsOutLeavesItsPositionsStored) {
  SetRange();
  Hold(pair, *second, Hinge(50));
  ASSERT_EQ(DEVICE_PAIR_READY_STATUS::START_N_END_SET, pair.ReadyStatus());
  second->ConnectionStatus = DEVICE_CONNECTION_STATUS::DISCONNECTED;
  // The update itself drops the disconnected device from the pair. The ready status then falls
  // back although both positions remain stored.
  pair.UpdateValues();
  EXPECT_EQ(nullptr, pair.Device2());
  EXPECT_EQ(DEVICE_PAIR_CONNECTION_STATUS::ONE_CONNECTED_DEVICE, pair.ConnectionStatus());
  EXPECT_EQ(DEVICE_PAIR_READY_STATUS::NO_POSITIONS_SET, pair.ReadyStatus());
  EXPECT_TRUE(pair.IsStartEndSet());
  second->ConnectionStatus = DEVICE_CONNECTION_STATUS::CONNECTED;
  pair.AddDeviceToPair(second);
  // Only the end is set again; the 90° range below proves that the start at 0° survived the
  // dropout.
  pair.SetEndPosition(Hinge(90));
  EXPECT_EQ(DEVICE_PAIR_READY_STATUS::START_N_END_SET, pair.ReadyStatus());
  EXPECT_NEAR(90.0f, pair.GetRomAngle(), 0.01f);
}

TEST_F(DevicePairTest, NonUnitOrientationsCountAsIdentity) {
  // Four components of 0.5 have squared norm 1, so this one is taken over unchanged, in contrast
  // to the second.
  first->sensor->quaternion = Quaternion{0.5f, 0.5f, 0.5f, 0.5f};
  second->sensor->quaternion = Quaternion{0.0f, 0.0f, 0.0f, 0.9f};  // squared norm 0.81
  pair.UpdateValues();
  EXPECT_EQ(first->sensor->quaternion, pair.qRaw1);
  EXPECT_EQ(IDENTITY_QUATERNION, pair.qRaw2);
}

TEST_F(DevicePairTest, CalibrationAddsBothSensorsUnlessOneUnitCarriesTwo) {
  first->sensor->calSys = 3;
  second->sensor->calSys = 3;
  EXPECT_EQ(6, pair.GetCalibrationStatus());
  // A dual unit's single calibration value stands for the whole pair, so the second device's 3 is
  // no longer added.
  first->sensor->sensorType = DevicePair::DUAL_SENSOR_TYPE;
  EXPECT_EQ(3, pair.GetCalibrationStatus());
}

TEST(DevicePairSingleUnitTest, ADualUnitIsAPairOnItsOwn) {
  engine::TestEngine engine;
  DevicePair pair(nullptr, "Player1");
  auto unit = ConnectedSensor("orvelDual", DevicePair::DUAL_SENSOR_TYPE);
  pair.AddDeviceToPair(unit);
  unit->sensor->quaternion = Hinge(10);
  unit->sensor->quaternion2 = Hinge(50);
  // The difference is smoothed from update to update, so it takes repeated updates to settle at
  // 50° - 10° = 40°.
  for (int i = 0; i < 40; ++i) pair.UpdateValues();
  EXPECT_EQ(DEVICE_PAIR_CONNECTION_STATUS::TWO_CONNECTED_DEVICES, pair.ConnectionStatus());
  EXPECT_EQ(Hinge(50), pair.qRaw2);
  EXPECT_NEAR(40.0f, Angle(pair.qRawDiff, IDENTITY_QUATERNION), 0.01f);
}

TEST(DevicePairSingleUnitTest, ALinearSensorGivesThePositionDirectly) {
  engine::TestEngine engine;
  DevicePair pair(nullptr, "Player1");
  auto linear = ConnectedSensor("orvelLin", DevicePair::LINEAR_SENSOR_TYPE);
  pair.AddDeviceToPair(linear);
  // Adjusting is started on purpose: the first update with a linear sensor must end it, and the
  // pair must be ready without any position having been set.
  pair.StartAdjusting();
  int starts = 0;
  int ends = 0;
  pair.StartJustReachedCallback = [&] { ++starts; };
  pair.EndJustReachedCallback = [&] { ++ends; };
  struct Step {
    int value;
    float linear;
    int integer;
    int starts, ends, reps;
  };
  // The values 0 to 255 map onto -1 to 1. The rows bracket the switch of the integer position: 32
  // gives about -0.749 and stays 0, 31 gives about -0.757 and becomes -1; 223 and 224 mirror this
  // at the end. Events and repetitions follow the same alternation as with nodes.
  const std::array<Step, 7> steps{{{0, -1.0f, -1, 1, 0, 0},
                                   {32, 32 / 255.0f * 2 - 1, 0, 1, 0, 0},
                                   {223, 223 / 255.0f * 2 - 1, 0, 1, 0, 0},
                                   {224, 224 / 255.0f * 2 - 1, 1, 1, 1, 1},
                                   {255, 1.0f, 1, 1, 1, 1},
                                   {31, 31 / 255.0f * 2 - 1, -1, 2, 1, 1},
                                   {255, 1.0f, 1, 2, 2, 2}}};
  for (const Step& s : steps) {
    linear->sensor->linearValue = s.value;
    pair.UpdateValues();
    EXPECT_EQ(DEVICE_PAIR_CONNECTION_STATUS::TWO_CONNECTED_DEVICES, pair.ConnectionStatus());
    EXPECT_EQ(DEVICE_PAIR_READY_STATUS::START_N_END_SET, pair.ReadyStatus());
    EXPECT_FALSE(pair.isAdjusting());
    EXPECT_NEAR(s.linear, pair.LinearPosition, 1e-6f) << s.value;
    EXPECT_EQ(s.integer, pair.IntegerPosition) << s.value;
    EXPECT_EQ(s.starts, starts) << s.value;
    EXPECT_EQ(s.ends, ends) << s.value;
    EXPECT_EQ(s.reps, pair.repetitionNumber) << s.value;
  }
}

}  // namespace
}  // namespace OrvelConnect
