#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "GameFixture.h"
#include "game/GameSounds.h"

namespace game_testing {
namespace {

using engine::GameObject;
using engine::Vector2;
using engine::Vector3;

// Where a kick at `d` degrees flies, step by step as the game moves the ball (speed cap, then
// gravity, then the move): whether it reaches the gate of a pole at `origin` before touching any
// solid part, the middle pole or the ground, within the ball's lifetime.
bool KickReachesGate(float d, int layout, Vector2 origin) {
  const float dt = 0.02f, r = Playfield::BALL_RADIUS;
  Vector2 p{-5.2f, -2.5f};
  Vector3 impulse = BallController::KickImpulse(d, 10.0f);
  Vector2 v{impulse.x / Playfield::BALL_MASS, impulse.y / Playfield::BALL_MASS};
  auto overlaps = [&](Vector2 centre, Vector2 size) {
    float cx = std::clamp(p.x, centre.x - size.x / 2, centre.x + size.x / 2);
    float cy = std::clamp(p.y, centre.y - size.y / 2, centre.y + size.y / 2);
    return (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy) < r * r;
  };
  for (int step = 0; step < 85; ++step) {
    float speed = v.magnitude();
    if (speed > 25.0f) v = v * (25.0f / speed);
    v.y += Playfield::GRAVITY * dt;
    p = p + v * dt;
    if (p.y - r < Playfield::GROUND_TOP) return false;
    if (p.y + r > Playfield::VIEW_TOP) return false;  // the ceiling at the top of the view
    if (overlaps(Playfield::MIDDLE_POLE_CENTRE, Playfield::MIDDLE_POLE_SIZE)) return false;
    for (const PolePart& part : Playfield::Layout(layout)) {
      if (!overlaps(part.centre + origin, part.size)) continue;
      if (part.isGate) return true;
      return false;
    }
  }
  return false;
}

// The middle of the widest window of scoring aims, in tenths of a degree.
std::optional<float> AimFor(int layout, Vector2 origin) {
  int bestStart = -1, bestLength = 0, start = -1;
  for (int i = 0; i <= 901; ++i) {
    bool good = i <= 900 && KickReachesGate(i / 10.0f, layout, origin);
    if (good && start < 0) start = i;
    if (!good && start >= 0) {
      if (i - start > bestLength) bestStart = start, bestLength = i - start;
      start = -1;
    }
  }
  if (bestLength == 0) return std::nullopt;
  return (bestStart + (bestLength - 1) / 2.0f) / 10.0f;
}

class PhysicsTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    field.Build(1);
    engine.RunFrames(2);
  }
  // Replaces the drawn pole by one of `layout` at (x, y).
  void PlacePole(int layout, float x, float y) {
    for (GameObject* pole : GameObject::FindGameObjectsWithTag("Pole")) GameObject::Destroy(pole);
    GameObject* pole = Playfield::PoleTemplate(layout)();
    pole->name = pole->tag = "Pole";
    pole->transform.position = {x, y, Playfield::POLE_Z};
    engine.RunFrames(1);
  }
  void Kick(float d) {
    field.ball->shootDirection = d;
    field.ball->shootBall();
  }
};

TEST(KickTest, ImpulseFollowsTheAim) {
  struct Row {
    float d;
    Vector3 expected;
  };
  const std::array<Row, 5> rows{
      {{0, {9, 0, 0}}, {30, {6, 3, 0}}, {45, {4.5f, 4.5f, 0}}, {60, {3, 6, 0}}, {90, {0, 9, 0}}}};
  for (const Row& row : rows) {
    Vector3 got = BallController::KickImpulse(row.d, 10.0f);
    EXPECT_FLOAT_EQ(got.x, row.expected.x) << row.d;
    EXPECT_FLOAT_EQ(got.y, row.expected.y) << row.d;
    EXPECT_FLOAT_EQ(got.z, 0.0f) << row.d;
  }
}

TEST_F(PhysicsTest, KickChangesTheBallsVelocityByImpulseOverMass) {
  for (float d : {0.0f, 30.0f, 90.0f}) {
    field.ball->resetRound();
    engine.RunFrames(2);
    ASSERT_FALSE(field.ballBody->isKinematic());
    Kick(d);
    Vector3 v = field.ballBody->velocity();
    Vector3 expected = BallController::KickImpulse(d, 10.0f) / Playfield::BALL_MASS;
    EXPECT_NEAR(v.x, expected.x, 1e-4) << d;
    EXPECT_NEAR(v.y, expected.y, 1e-4) << d;
    field.ball->resetRound();
    engine.RunFrames(1);
  }
}

TEST_F(PhysicsTest, SpeedAboveTheCapIsCutToTheCapInTheSameDirection) {
  PhysicsWorld::instance->gravity = Vector3::zero();
  field.ballObject->transform.position = {-5.2f, 2.0f, 0.0f};
  engine.RunFrames(1);
  field.ballBody->velocity({30.0f, 40.0f, 0.0f});
  engine.RunFrames(1);  // at least one fixed step
  Vector3 v = field.ballBody->velocity();
  EXPECT_NEAR(v.magnitude(), 25.0f, 1e-3);
  EXPECT_NEAR(v.x / v.magnitude(), 0.6f, 1e-5);
  EXPECT_NEAR(v.y / v.magnitude(), 0.8f, 1e-5);
  field.ballBody->velocity({3.0f, 4.0f, 0.0f});
  engine.RunFrames(1);
  EXPECT_NEAR(field.ballBody->velocity().magnitude(), 5.0f, 1e-4);
}

TEST_F(PhysicsTest, ResetHoldsTheBallUntilTheEndOfTheFrameThenLeavesItAsleep) {
  Kick(45);
  engine.RunFrames(10);
  EXPECT_GT(field.ballObject->transform.position.x, -5.0f);
  field.ball->resetRound();
  EXPECT_TRUE(field.ballBody->isKinematic());
  field.ballBody->AddForce({5, 5, 0}, ForceMode::IMPULSE);  // refused while held
  EXPECT_EQ(field.ballBody->velocity(), Vector3::zero());
  engine.RunFrames(1);
  EXPECT_FALSE(field.ballBody->isKinematic());
  EXPECT_TRUE(field.ballBody->IsSleeping());
  engine.RunFrames(30);
  Vector3 p = field.ballObject->transform.position;
  EXPECT_FLOAT_EQ(p.x, -5.2f);
  EXPECT_FLOAT_EQ(p.y, -2.5f);
  EXPECT_FALSE(BallController::hasBeenShot);
}

TEST_F(PhysicsTest, AWellAimedKickScoresOnEveryLayoutAndAFlatOneMisses) {
  struct Row {
    int layout;
    float x, y;
  };
  // The corners of each layout's range of pole positions.
  const std::array<Row, 12> rows{{{0, 0, -1},
                                  {0, 2, -1},
                                  {0, 0, 2},
                                  {0, 2, 2},
                                  {1, -2, 0},
                                  {1, 1.5f, 0},
                                  {1, -2, 3},
                                  {1, 1.5f, 3},
                                  {2, -2.5f, -1},
                                  {2, 1, -1},
                                  {2, -2.5f, 3},
                                  {2, 1, 3}}};
  for (const Row& row : rows) {
    std::optional<float> aim = AimFor(row.layout, {row.x, row.y});
    ASSERT_TRUE(aim) << "no aim scores at layout " << row.layout << " (" << row.x << ", " << row.y << ")";
    PlacePole(row.layout, row.x, row.y);
    int goals = GameController::playerGoals;
    Kick(*aim);
    EXPECT_TRUE(RunUntil([&] { return GameController::playerGoals > goals; }, 1.7))
        << "layout " << row.layout << " (" << row.x << ", " << row.y << ") aim " << *aim;
    RunUntil([] { return !BallController::hasBeenShot; }, 2.0);
    engine.RunFrames(1);
  }
  // A flat kick meets the middle pole, never the hoop, and is taken back by the lifetime check.
  PlacePole(0, 1, 0);
  int goals = GameController::playerGoals;
  GameController::playerGoalStreak = 2;
  Kick(0);
  EXPECT_TRUE(RunUntil([] { return !BallController::hasBeenShot; }, 2.0));
  EXPECT_EQ(GameController::playerGoals, goals);
  EXPECT_EQ(GameController::playerGoalStreak, 0);
}

// Every aim, the steepest and the flattest included, keeps the whole ball inside the view: the
// walls and the ceiling at its edges send it back, and a wall over the moving figure's corner
// keeps it from passing behind that panel.
TEST_F(PhysicsTest, EveryKickStaysInTheViewAndOutOfTheFiguresCorner) {
  const engine::Rect corner{40, 152, 300, 300};
  Playfield::CreateCornerWall(corner);
  Vector2 c0 = Playfield::CanvasToWorld({corner.x, corner.y});
  Vector2 c1 = Playfield::CanvasToWorld({corner.xMax(), corner.yMax()});
  PlacePole(2, 1.0f, 3.0f);  // the highest, rightmost backboard: bounces back towards the corner
  const float r = Playfield::BALL_RADIUS, slack = 0.02f;
  int kicks = 0, nearTheTop = 0, nearTheRight = 0;
  for (float d = 0.0f; d <= 90.0f; d += 2.5f) {
    field.ball->resetRound();
    PlacePole(2, 1.0f, 3.0f);
    engine.RunFrames(2);
    Kick(d);
    ++kicks;
    float highest = -10.0f, rightmost = -10.0f;
    for (int frame = 0; frame < 90 && BallController::hasBeenShot; ++frame) {
      engine.RunFrames(1);
      Vector3 p = field.ballObject->transform.position;
      highest = std::max(highest, p.y + r);
      rightmost = std::max(rightmost, p.x + r);
      ASSERT_LE(p.y + r, Playfield::VIEW_TOP + slack) << "aim " << d;
      ASSERT_LE(std::fabs(p.x) + r, Playfield::VIEW_HALF_WIDTH + slack) << "aim " << d;
      float nx = std::clamp(p.x, c0.x, c1.x), ny = std::clamp(p.y, c1.y, c0.y);
      ASSERT_GE((p.x - nx) * (p.x - nx) + (p.y - ny) * (p.y - ny), (r - slack) * (r - slack))
          << "aim " << d << " at (" << p.x << ", " << p.y << ")";
    }
    nearTheTop += highest > Playfield::VIEW_TOP - 0.2f ? 1 : 0;
    nearTheRight += rightmost > Playfield::VIEW_HALF_WIDTH - 0.2f ? 1 : 0;
  }
  EXPECT_EQ(kicks, 37);
  // The bounds are met, not merely never reached.
  EXPECT_GE(nearTheTop, 1);
  EXPECT_GE(nearTheRight, 1);
}

TEST_F(PhysicsTest, HitsSoundByWhatTheBallMeets) {
  field.ball->ballHitGround = GameSounds::GroundHit();
  field.ball->ballHitMiddlePole = GameSounds::PoleHit();
  // The kick sound would still be playing when the ball meets the middle pole, and a busy source
  // only takes the new clip without playing it.
  field.ball->ballHitPlayer = nullptr;
  field.ball->hitEffect = [] { return GameObject::Create("effect"); };
  PlacePole(0, 2, 2);
  audio->Clear();
  Kick(0);  // flat into the middle pole
  RunUntil([&] { return audio->PlayCount("pole-hit") > 0; }, 0.5);
  EXPECT_EQ(audio->PlayCount("pole-hit"), 1);
  EXPECT_NE(GameObject::Find("hitGfx"), nullptr);
  RunUntil([] { return !BallController::hasBeenShot; }, 2.0);
  engine.RunFrames(2);
  audio->Clear();
  Kick(75);  // high and short: it lands on the field
  RunUntil([&] { return audio->PlayCount("ground-hit") > 0; }, 1.5);
  EXPECT_EQ(audio->PlayCount("ground-hit"), 1);
}

// The same kicks give the same ball, bit for bit.
struct BallState {
  std::array<float, 6> values;
  bool operator==(const BallState& o) const {
    return std::memcmp(values.data(), o.values.data(), sizeof values) == 0;
  }
};

BallState PlayScriptedKicks() {
  LinkRecord links;
  UseRecorders(links);
  engine::Audio::UseHeadless();
  engine::TestEngine engine;
  Playground field;
  field.Build(42);
  engine.RunFrames(2);
  for (float d : {12.5f, 47.0f, 63.25f, 30.0f}) {
    field.ball->shootDirection = d;
    field.ball->shootBall();
    engine.RunFrames(40);
    field.ballBody->velocity(field.ballBody->velocity() + Vector3{0.5f, 0.0f, 0.0f});
    engine.RunFrames(50);
  }
  Vector3 p = field.ballBody->position(), v = field.ballBody->velocity();
  BallState s{{p.x, p.y, p.z, v.x, v.y, v.z}};
  GameLinks::UseApp();
  return s;
}

TEST(PhysicsDeterminismTest, SameKicksGiveABitIdenticalBall) {
  GameController::playerStartingBalls = 10;
  UserInputManager::enableUserInput = true;
  BallState first = PlayScriptedKicks();
  BallState second = PlayScriptedKicks();
  EXPECT_TRUE(first == second);
}

}  // namespace
}  // namespace game_testing
