// A player who holds the end until the aiming arrow points at the hoop, played on the manual clock
// against the game's real physics: the joint is the simulated sensors' scripted swing, its
// position read by the slider as the sensors' would be.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "GameFixture.h"
#include "game/PatientAim.h"
#include "platform/ble/SimulatedMovement.h"

namespace game_testing {
namespace {

using engine::GameObject;

class PatientAimTest : public GameTest {
 protected:
  // The joint swings from 0 to 90 degrees and back every 4 s: -1 to +1 on the slider, or +1 to
  // -1 when the positions were set the other way round.
  void Play(double seconds, const std::function<bool()>& until) {
    for (double t = 0; t < seconds && !until(); t += 1.0 / 60) {
      const double now = engine.clock().NowSeconds();
      joint.Tick(now);
      const float position = 2.0f * joint.PoseAt(now).position - 1.0f;
      links.position = reversed ? -position : position;
      engine.RunFrames(1);
    }
  }

  // Goals of the round's first ten balls when each of them is aimed (or, `aimed` false, shot as
  // the swing comes).
  int GoalsOfTenBalls(unsigned seed, bool aimed) {
    field.Build(seed);
    links.pairsReady = true;
    patient = GameObject::Create("Patient")->AddComponent<PatientAim>();
    if (aimed) joint.HoldAtEnds([this] { return patient->KeepHolding(); });
    // The round's state is static: the controller's start sets it for this round (an earlier
    // test may have left a finished one).
    engine.RunFrames(1);
    // The tenth ball is resolved once it is back at its place, or the round ended with it.
    Play(200.0, [this] {
      return GameController::gameIsFinished || (patient->shotsSeen() == 10 && !BallController::hasBeenShot);
    });
    EXPECT_GE(patient->shotsSeen(), 10);
    return GameController::playerGoals;
  }

  platform::ScriptedJointMovement joint{{.fromDegrees = 0.0f, .toDegrees = 90.0f, .periodSeconds = 4.0}};
  PatientAim* patient = nullptr;
  bool reversed = false;
};

class PatientRoundTest : public PatientAimTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(PatientRoundTest, APatientWhoWaitsForTheArrowScoresMostOfTheTenBalls) {
  const int goals = GoalsOfTenBalls(GetParam(), true);
  EXPECT_GE(goals, 7) << "seed " << GetParam();
  // It learnt how long the arrow turns on after the joint leaves the end.
  EXPECT_GT(patient->learntDelaySeconds(), 0.1);
  EXPECT_LT(patient->learntDelaySeconds(), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Hoops, PatientRoundTest, ::testing::Values(1u, 2u, 3u, 4u, 5u));

TEST_F(PatientAimTest, TheGamesEndAtTheSwingsLowerEndIsWhereThePlayerWaits) {
  reversed = true;
  EXPECT_GE(GoalsOfTenBalls(2, true), 7);
}

TEST_F(PatientAimTest, TheSameSwingWithoutWaitingScoresByChanceOnly) {
  EXPECT_LE(GoalsOfTenBalls(1, false), 4);
}

// The middle of the widest run of aims that score, or an aim 5 degrees from every one of them;
// nothing when there is none.
std::optional<float> PickAim(const std::vector<bool>& aims, bool scoring) {
  std::optional<float> picked;
  std::size_t longest = 0;
  for (std::size_t i = 0; i < aims.size();) {
    std::size_t j = i;
    while (j < aims.size() && aims[j] == aims[i]) ++j;
    if (scoring && aims[i] && j - i > longest) {
      picked = static_cast<float>((i + j - 1) / 2) * PatientAim::AIM_STEP;
      longest = j - i;
    }
    i = j;
  }
  if (scoring) return picked;
  for (std::size_t i = 0; i < aims.size(); ++i) {
    bool near = false;
    for (std::size_t k = (i >= 20 ? i - 20 : 0); k < std::min(aims.size(), i + 21); ++k)
      near = near || aims[k];
    if (!near) return static_cast<float>(i) * PatientAim::AIM_STEP;
  }
  return std::nullopt;
}

TEST_F(PatientAimTest, ShotsForeseenToScoreScoreInThePhysicsAndOthersMiss) {
  field.Build(3);
  engine.RunFrames(2);
  for (bool scoring : {true, false, true, false}) {
    SCOPED_TRACE(scoring ? "an aim foreseen to score" : "an aim far from those");
    ASSERT_NE(GameObject::FindWithTag("Pole"), nullptr);
    const std::vector<bool> aims = PatientAim::ScoringAims(*field.ball);
    ASSERT_EQ(aims.size(), 361u);
    const std::optional<float> aim = PickAim(aims, scoring);
    ASSERT_TRUE(aim.has_value());
    // The arrow set there and the ball kicked, as the player's foot does.
    field.ball->shootDirection = *aim;
    const int before = GameController::playerGoals;
    field.ball->shootBall();
    Play(2.0, [] { return false; });
    EXPECT_EQ(GameController::playerGoals > before, scoring) << "aim " << *aim;
    Play(2.0, [] { return !BallController::hasBeenShot; });
    ASSERT_FALSE(BallController::hasBeenShot);
  }
}

}  // namespace
}  // namespace game_testing
