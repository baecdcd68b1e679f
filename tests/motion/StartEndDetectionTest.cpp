#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/TestEngine.h"
#include "motion/DevicePair.h"
#include "motion/PairFixture.h"

namespace OrvelConnect {
namespace {

using testing::Hinge;

class StartEndDetectionTest : public ::testing::Test {
 protected:
  StartEndDetectionTest() : pair(nullptr, "Player1") { pair.StartAdjusting(); }

  void Step(const Quaternion& relative) {
    pair.qRawDiff = relative;
    pair.AdjustCalculation();
  }

  engine::TestEngine engine;
  DevicePair pair;
};

TEST_F(StartEndDetectionTest, TheFirstStepsStoreTheStartingPostureWithoutATurn) {
  Step(Hinge(30));
  EXPECT_EQ(0, pair.adjustIndex);  // a zero sample: the turning point is discarded
  Step(Hinge(33));                 // within 5°: not sampled
  EXPECT_EQ(0, pair.adjustIndex);
  Step(Hinge(40));
  EXPECT_EQ(1, pair.adjustIndex);
  EXPECT_NEAR(0.0f, Angle(pair.adjustExtermumQs[0], Hinge(30)), 1e-3f);
  EXPECT_EQ(0, pair.adjustProgress());
  // Carrying on in the same direction is no turn.
  Step(Hinge(50));
  Step(Hinge(60));
  EXPECT_EQ(1, pair.adjustIndex);
}

TEST_F(StartEndDetectionTest, AlternatingExtremesSixtyDegreesApart) {
  // Eight samples alternating between A and B store six turning points: A B A B A B.
  const Quaternion A = Hinge(0);
  const Quaternion B = Hinge(60);
  struct Row {
    int index, progress;
    bool adjusting;
  };
  const std::array<Row, 8> rows{{{0, 0, true},
                                 {1, 0, true},
                                 {2, 1, true},
                                 {3, 2, true},   // A: point 2
                                 {4, 3, true},   // A: 2; B: 3
                                 {5, 4, true},   // A: 4, 2; B: 3
                                 {6, 5, false},  // A: 4, 2; B: 5, 3: done
                                 {6, 5, false}}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (pair.isAdjusting()) Step(i % 2 == 0 ? A : B);
    EXPECT_EQ(rows[i].index, pair.adjustIndex) << i;
    EXPECT_EQ(rows[i].progress, pair.adjustProgress()) << i;
    EXPECT_EQ(rows[i].adjusting, pair.isAdjusting()) << i;
  }
  EXPECT_EQ(DEVICE_PAIR_READY_STATUS::START_N_END_SET, pair.ReadyStatus());
  EXPECT_NEAR(0.0f, Angle(pair.qStart, A), 1e-3f);
  EXPECT_NEAR(0.0f, Angle(pair.qEnd, B), 1e-3f);
  EXPECT_NEAR(60.0f, pair.GetRomAngle(), 0.01f);
  EXPECT_EQ(21u, pair.nodeQs.size());
}

TEST_F(StartEndDetectionTest, MovementThatNeverReturnsKeepsRunning) {
  // Turning points that drift: no two come back near the same extreme.
  for (float degrees : {0.0f, 30.0f, 3.0f, 70.0f, 35.0f, 120.0f, 75.0f}) Step(Hinge(degrees));
  EXPECT_TRUE(pair.isAdjusting());
  EXPECT_EQ(DEVICE_PAIR_READY_STATUS::NO_POSITIONS_SET, pair.ReadyStatus());
  EXPECT_GE(pair.adjustProgress(), 1);
  EXPECT_LT(pair.adjustProgress(), 5);
}

TEST_F(StartEndDetectionTest, TwelvePointsRollOverDroppingTheOldest) {
  // Samples -90, 90, then -30 and 30 alternately. While ±90 are stored they are the farthest
  // pair and nothing lies within 20° of them; each drops out as the store rolls over.
  std::vector<float> samples{-90.0f, 90.0f};
  for (int k = 0; k < 13; ++k) samples.push_back(k % 2 == 0 ? -30.0f : 30.0f);
  for (std::size_t i = 0; i + 1 < samples.size(); ++i) Step(Hinge(samples[i]));

  // Fourteen samples stored thirteen points: the oldest (-90) is gone.
  EXPECT_EQ(DevicePair::ADJUST_EXTREMUM_COUNT, pair.adjustIndex);
  EXPECT_TRUE(pair.isAdjusting());
  EXPECT_NEAR(0.0f, Angle(pair.adjustExtermumQs[0], Hinge(90)), 1e-3f);
  EXPECT_NEAR(0.0f, Angle(pair.adjustExtermumQs[11], Hinge(samples[12])), 1e-3f);
  EXPECT_EQ(3, pair.adjustProgress());  // two members near -30, none near 90

  // The next one drops 90 too: start and end settle on the two remaining extremes.
  Step(Hinge(samples.back()));
  EXPECT_EQ(DevicePair::ADJUST_EXTREMUM_COUNT, pair.adjustIndex);
  EXPECT_FALSE(pair.isAdjusting());
  EXPECT_EQ(5, pair.adjustProgress());
  EXPECT_NEAR(0.0f, Angle(pair.qStart, Hinge(-30)), 1e-3f);
  EXPECT_NEAR(0.0f, Angle(pair.qEnd, Hinge(30)), 1e-3f);
}

TEST_F(StartEndDetectionTest, CancelThenStartBeginsEmpty) {
  for (float degrees : {0.0f, 60.0f, 0.0f, 60.0f}) Step(Hinge(degrees));
  ASSERT_GT(pair.adjustIndex, 0);
  pair.CancelAdjusting();
  EXPECT_FALSE(pair.isAdjusting());
  EXPECT_EQ(0, pair.adjustProgress());
  pair.StartAdjusting();
  EXPECT_EQ(-1, pair.adjustIndex);
  for (const Quaternion& q : pair.adjustQs) EXPECT_EQ((Quaternion{0, 0, 0, 0}), q);
  for (const Quaternion& q : pair.adjustExtermumQs) EXPECT_EQ((Quaternion{0, 0, 0, 0}), q);
}

}  // namespace
}  // namespace OrvelConnect
