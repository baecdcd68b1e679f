/*
 * Checks the ball game from its parts up to the whole scene: the slider that turns limb positions
 * into phases, the aim's wave and speed, a round on a bare field, then the loaded scene with its
 * panels. Tests drive the game through `links`, which feeds in limb position and pair state and
 * records what the game reports, and through a clock that moves only when frames are run. Much of
 * the round's state is static in GameController, BallController and UserInputManager, so tests
 * read it and also write it to jump straight to a moment such as the last ball. What the game
 * reads at load has to be set before the scene is loaded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "GameFixture.h"
#include "engine/SceneManager.h"
#include "engine/Settings.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiDriver.h"
#include "game/Ease.h"
#include "game/GameHUDScript.h"
#include "game/GameScene.h"
#include "game/PlayHudScript.h"
#include "shell/TextTranslator.h"
#include "shell/TranslationManager.h"

namespace game_testing {
namespace {

using engine::GameObject;

// Each row applies its values in order to one slider and compares the flags after the last. In {0,
// 0.8, 0.5} the 0 sets the middle, 0.8 passes 0.75 and arms the end, and 0.5 brings the middle
// back while the end stays armed; only that armed end lets a later -0.8 make a shot due.
TEST(PositionSliderTest, PhasesFollowTheZones) {
  struct Row {
    std::vector<float> values;
    bool start, middle, end;
  };
  const std::vector<Row> rows{
      {{0.0f}, false, true, false},
      {{0.0f, 0.8f}, false, false, true},               // armed
      {{0.0f, 0.8f, 0.5f}, false, true, true},          // aim frozen
      {{0.0f, 0.8f, 0.5f, -0.8f}, true, false, false},  // shot due
      {{0.0f, 0.8f, -0.8f}, true, false, false},
      {{0.0f, 0.75f}, false, true, false},              // 0.75 is middle
      {{0.0f, 0.8f, -0.75f}, false, false, true},       // -0.75 is neither zone
      {{0.0f, 0.7f, -0.9f}, false, true, false},        // short of the end: nothing armed
      {{-0.9f}, false, false, false},                   // start without the end
      {{0.9f}, false, false, false},                    // end without the middle
      {{0.0f, 0.8f, -0.8f, 0.1f}, false, true, false},  // the middle clears a due shot
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // A new slider for each row, because the flags depend on the values applied before and not
    // just on the latest one.
    PositionSlider slider;
    for (float v : rows[i].values) slider.Apply(v);
    EXPECT_EQ(slider.isStartPosition, rows[i].start) << "row " << i;
    EXPECT_EQ(slider.isMiddel, rows[i].middle) << "row " << i;
    EXPECT_EQ(slider.isEndPosition, rows[i].end) << "row " << i;
  }
}

// The wave rises from 0 to 90 and falls back within 180, then repeats: 135 gives 180 - 135 = 45,
// and 405 is 45 past two full periods, so it gives 45 again.
TEST(AimTest, TriangleWave) {
  const std::array<std::pair<float, float>, 8> rows{
      {{0, 0}, {27, 27}, {90, 90}, {135, 45}, {180, 0}, {270, 90}, {360, 0}, {405, 45}}};
  for (auto [x, expected] : rows) EXPECT_NEAR(BallController::TriangleWave(x), expected, 1e-4) << x;
}

TEST(RoundStateTest, AimingSpeedFactorByDifficultyAndGoals) {
  struct Row {
    const char* difficulty;
    int goals;
    float expected;
  };
  // In the easy and hard rows each goal adds 0.05: 0.3 + 5 x 0.05 = 0.55 and 1.0 + 4 x 0.05 = 1.2.
  // A difficulty the game does not know gets the same factor as hard without goals.
  const std::array<Row, 6> rows{{{"easy", 0, 0.3f},
                                 {"easy", 5, 0.55f},
                                 {"medium", 2, 0.7f},
                                 {"hard", 0, 1.0f},
                                 {"hard", 4, 1.2f},
                                 {"unknown", 0, 1.0f}}};
  for (const Row& row : rows) {
    LinkRecord links;
    links.difficulty = row.difficulty;
    // The recorders go in before the controller exists, so that its first frame already takes the
    // difficulty from this row and reports the start into this row's record.
    UseRecorders(links);
    engine::TestEngine engine;
    auto* gc = GameObject::Create("GameController")->AddComponent<GameController>();
    gc->isFirstRun = false;
    engine.RunFrames(1);
    // Set between two frames because the factor is recomputed in each one: the second frame is the
    // one that turns these goals into the expected factor.
    GameController::playerGoals = row.goals;
    engine.RunFrames(1);
    EXPECT_NEAR(GameController::rotationSpeedBooster, row.expected, 1e-6)
        << row.difficulty << " " << row.goals;
    // Two frames have run, yet the start of the round may be reported once only.
    ASSERT_EQ(links.started.size(), 1u);
    EXPECT_EQ(links.started[0], row.difficulty);
  }
  // The recorders write into a `links` that is local to the loop, so the app's own links are put
  // back before another test runs.
  GameLinks::UseApp();
}

// A round on a field built directly, without the scene's count-down or panels. Movement enters
// through links.position alone, and the game must find the zones and take the shots from it by
// itself.
class RoundTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    // The field is built and the pairs are ready before the first frames run, so each test begins
    // with a round that can already take shots.
    field.Build(7);
    links.pairsReady = true;
    engine.RunFrames(2);
  }
  // Moves player 1's limb to v and holds it for `seconds`.
  void Hold(float v, double seconds = 0.1) {
    // The position stays in `links` after the call, so the limb remains there through later frames
    // until the next Hold moves it.
    links.position = v;
    engine.Advance(seconds);
  }
  // One repetition: middle, end, middle, start.
  void Repetition() {
    // The order matters: the middle must come before the end or nothing is armed, and the start
    // makes a shot due only after an armed end. The whole movement takes 0.1 + 0.3 + 0.1 + 0.1 =
    // 0.6 s, well below a missed ball's 1.75 s of flight, so a second repetition falls within the
    // first ball's flight.
    Hold(0.0f);
    Hold(0.9f, 0.3);
    Hold(0.0f);
    Hold(-0.9f);
  }
};

TEST_F(RoundTest, AimSweepsWithScaledTimeWhileArmedAndFreezesInTheMiddle) {
  GameController::rotationSpeedBooster = 0.3f;  // recomputed each frame from easy
  Hold(0.0f);
  Hold(0.9f, 0.5);
  // The aim is a function of the fixed time and is not summed up frame by frame: at 90 x 0.3 = 27
  // degrees a second, a fixed time of 1 s gives 27 and one of 4 s gives 108, folded back to 72.
  float expected = BallController::TriangleWave(engine::Time::fixedTime() * 90.0f * 0.3f);
  EXPECT_NEAR(field.ball->shootDirection, expected, 1e-3);
  // A short hold first lets the slider see the middle; the aim is read after that, so the last bit
  // of the sweep does not count as movement.
  Hold(0.0f, 0.02);
  float frozen = field.ball->shootDirection;
  // An aim still sweeping would run 27 degrees further along the wave in this second.
  Hold(0.0f, 1.0);
  EXPECT_FLOAT_EQ(field.ball->shootDirection, frozen);
}

TEST_F(RoundTest, PoleLayoutAndRangeFollowTheGoals) {
  // wholeX says that x, too, must fall on whole numbers, and ys lists the heights that must all
  // turn up over the draws, with no others. The rows sit on both sides of the changes of layout,
  // at 5 and at 10 goals.
  struct Row {
    int goals, layout;
    float xMin, xMax;
    bool wholeX;
    std::set<int> ys;
  };
  const std::array<Row, 6> rows{{{0, 0, 0, 2, true, {-1, 0, 1, 2}},
                                 {4, 0, 0, 2, true, {-1, 0, 1, 2}},
                                 {5, 1, -2.0f, 1.5f, false, {0, 1, 2, 3}},
                                 {9, 1, -2.0f, 1.5f, false, {0, 1, 2, 3}},
                                 {10, 2, -2.5f, 1.0f, false, {-1, 0, 1, 2, 3}},
                                 {25, 2, -2.5f, 1.0f, false, {-1, 0, 1, 2, 3}}}};
  for (const Row& row : rows) {
    GameController::playerGoals = row.goals;
    std::set<int> ys, xs;
    // Enough draws to see every height: if five heights are equally likely, a given one is missed
    // with a chance of 0.8 to the power 200, about 4e-20.
    for (int draw = 0; draw < 200; ++draw) {
      GameObject* pole = field.controller->createPole();
      ASSERT_NE(pole, nullptr);
      EXPECT_EQ(pole->GetComponent<PoleInfo>()->layout, row.layout);
      EXPECT_EQ(pole->name, "Pole");
      EXPECT_EQ(pole->tag, "Pole");
      engine::Vector3 p = pole->transform.position;
      EXPECT_GE(p.x, row.xMin);
      EXPECT_LE(p.x, row.xMax);
      EXPECT_FLOAT_EQ(p.z, -0.6f);
      EXPECT_EQ(p.y, std::round(p.y));
      if (row.wholeX) {
        EXPECT_EQ(p.x, std::round(p.x));
        xs.insert(static_cast<int>(p.x));
      }
      // The cast cuts off decimals, so the set means something only together with the check above
      // that y is whole.
      ys.insert(static_cast<int>(p.y));
      GameObject::Destroy(pole);
    }
    EXPECT_EQ(ys, row.ys) << "goals " << row.goals;
    if (row.wholeX) {
      EXPECT_EQ(xs, (std::set<int>{0, 1, 2}));
    }
    engine.RunFrames(1);
  }
}

TEST_F(RoundTest, AStreakEarnsExtraBallsAndAMissBreaksIt) {
  // Scores without waiting for the flight: the ball is shot, then its trigger handler is called
  // with the gate's collider. The ASSERT leaves only this lambda, not the test that calls it.
  auto goal = [&] {
    GameObject* gate = GameObject::Find("Gate");
    ASSERT_NE(gate, nullptr);
    field.ball->shootDirection = 90.0f;
    field.ball->shootBall();
    field.ball->OnTriggerEnter(*gate->GetComponent<Collider>());
    engine.Advance(1.1);  // the goal sequence resets the round after 1 s
  };
  goal();
  goal();
  goal();
  EXPECT_EQ(GameController::playerGoals, 3);
  // The leading 0 is reported before any goal, so three goals make four entries.
  EXPECT_EQ(links.scores, (std::vector<int>{0, 1, 2, 3})) << "each goal is told once";
  EXPECT_EQ(GameController::playerGoalStreak, 3);
  // Three shots cost three balls, the second goal in a row earns one and the third earns two,
  // which brings the count back to 10.
  EXPECT_EQ(GameController::playerCurrentBalls, 10 - 3 + 1 + 2);
  field.ball->shootDirection = 0.0f;
  field.ball->shootBall();  // flat into the middle pole: a miss
  // Longer than the 1.75 s after which a missed ball is taken back, so the ball is free again for
  // the next goal.
  engine.Advance(2.0);
  EXPECT_EQ(GameController::playerGoalStreak, 0);
  EXPECT_FALSE(BallController::hasBeenShot);
  goal();
  // The miss and the new goal cost one ball each: 10 - 1 - 1 = 8. The goal is the first of a new
  // streak, and a first goal earns nothing.
  EXPECT_EQ(GameController::playerCurrentBalls, 10 - 1 - 1);  // no extra ball after the miss
}

TEST_F(RoundTest, MissIsTakenBackByTheLifetimeCheck) {
  Hold(0.0f);
  Hold(0.9f, 0.3);
  Hold(0.0f);
  // The position is set without Hold, which would run on past the shot; RunUntil stops at the
  // frame of the kick, and the flight is timed from there.
  links.position = -0.9f;
  ASSERT_TRUE(RunUntil([] { return BallController::hasBeenShot; }, 0.2));
  float kick = engine::Time::time() - 1.0f / 60;  // shot in the last frame's late update
  EXPECT_TRUE(RunUntil([] { return !BallController::hasBeenShot; }, 3.0));
  // Taken back once 0.25 s or less of its 2 s remain.
  EXPECT_NEAR(engine::Time::time() - kick, 1.75, 1.0 / 60 + 1e-3);
  EXPECT_EQ(GameController::playerCurrentBalls, 9);
}

TEST_F(RoundTest, AShotDueWhileABallFliesIsTakenAfterTheReset) {
  Repetition();
  ASSERT_EQ(GameController::playerCurrentBalls, 9);
  Repetition();  // while the first ball flies
  // The start phase stays set while the first ball flies, and this is what keeps the shot waiting.
  // The count stays at 9 because a ball is spent when the shot is taken, not when it falls due.
  EXPECT_TRUE(field.slider->isStartPosition);
  EXPECT_EQ(GameController::playerCurrentBalls, 9);
  // The result of RunUntil is left aside, since the check below fails with the actual count if the
  // time runs out.
  RunUntil([] { return GameController::playerCurrentBalls == 8; }, 3.0);
  EXPECT_EQ(GameController::playerCurrentBalls, 8);
  // A due shot that the limb leaves through the middle is lost.
  RunUntil([] { return !BallController::hasBeenShot; }, 3.0);
  Hold(0.0f);
  Hold(0.9f, 0.3);
  Hold(0.0f);
  Hold(-0.9f);
  EXPECT_EQ(GameController::playerCurrentBalls, 7);
}

// The due shot is taken in the frame after the reset, once the ball is free: it flies, and its
// lifetime check takes it back. Taken in the reset's own frame, the kick was lost on the held
// ball and, after a goal, the lifetime check ended at once: the round stalled.
TEST_F(RoundTest, AShotDueAtTheResetOfAScoredBallFliesAndIsTakenBack) {
  GameObject* gate = GameObject::Find("Gate");
  ASSERT_NE(gate, nullptr);
  Repetition();
  ASSERT_TRUE(BallController::hasBeenShot);
  // Calling the handler starts the goal sequence at once. It lasts about 1 s and the repetition
  // below 0.6 s, so the second shot falls due before the reset.
  field.ball->OnTriggerEnter(*gate->GetComponent<Collider>());
  Repetition();  // due while the goal sequence runs
  ASSERT_TRUE(field.slider->isStartPosition);
  // A single goal earns no extra ball, so 8 is reached only when the second shot has been taken:
  // 10 - 1 - 1.
  ASSERT_TRUE(RunUntil([] { return GameController::playerCurrentBalls == 8; }, 2.0));
  // The ball's starting place is the reference: a kick lost on a held ball would spend a ball and
  // yet leave it here.
  const engine::Vector3 start = field.ball->ballStartingPosition;
  engine.Advance(0.3);
  EXPECT_GT((field.ball->transform().position - start).magnitude(), 0.05f);  // it left its place
  EXPECT_TRUE(RunUntil([] { return !BallController::hasBeenShot; }, 3.0));
}

TEST_F(RoundTest, KickAnimationSwingsTheShoeForAFifthOfASecondThenSnapsBack) {
  GameObject* shoe = GameObject::Create("Shoe");
  field.player->myShoe = shoe;
  field.player->StartCoroutine(field.player->animFoot());
  // If this second call ran as well, the swing would move on twice a frame and the values below
  // would be too far along.
  field.player->StartCoroutine(field.player->animFoot());  // one kick at a time
  engine.RunFrames(6);  // seven steps of 5 x 1/60: the first when it starts
  // Seven steps of 5/60 make t about 0.583, in the middle of the swing, where the eased values
  // differ from both ends.
  const float t = 7.0f * 5.0f / 60.0f;
  EXPECT_TRUE(field.player->isAnimating);
  EXPECT_NEAR(shoe->transform.localScale.x, Ease(1.0f, 2.0f, t), 1e-4);
  EXPECT_NEAR(shoe->transform.position.x, Ease(0.0f, 0.5f, t), 1e-4);
  EXPECT_NEAR(shoe->transform.localScale.z, Ease(0.6f, 1.2f, t), 1e-4);
  // The swing needs twelve steps of 5/60 to reach 1. These frames bring the total to fourteen,
  // past the end, so the shoe must be back at its exact resting scale and place.
  engine.RunFrames(7);
  EXPECT_FALSE(field.player->isAnimating);
  EXPECT_EQ(shoe->transform.localScale, (engine::Vector3{1.0f, 0.01f, 0.6f}));
  EXPECT_EQ(shoe->transform.position, (engine::Vector3{0.0f, 0.1f, -0.85f}));
}

TEST_F(RoundTest, NoShotWithoutReadyPairsOrBeforeInputIsEnabled) {
  // The two conditions are tried one at a time, each with the other fulfilled, so that either
  // alone must hold back the shot.
  links.pairsReady = false;
  Repetition();
  EXPECT_EQ(GameController::playerCurrentBalls, 10);
  links.pairsReady = true;
  // Input goes off before another frame runs; otherwise the shot left due by the first repetition
  // could be taken as soon as the pairs are ready.
  UserInputManager::enableUserInput = false;
  Repetition();
  EXPECT_EQ(GameController::playerCurrentBalls, 10);
}

TEST_F(RoundTest, TheRoundEndsAtTheTenthShotWithOneResult) {
  for (int shot = 1; shot <= 10; ++shot) {
    // Waits for the ball before, as a shot due during a flight would be put off and the count
    // below would lag by one. On the first pass no ball is out and it returns at once.
    RunUntil([] { return !BallController::hasBeenShot; }, 3.0);
    Repetition();
    EXPECT_EQ(GameController::playerCurrentBalls, 10 - shot);
    if (shot < 10) {
      EXPECT_TRUE(links.stopped.empty()) << shot;
    }
  }
  engine.RunFrames(1);
  EXPECT_TRUE(GameController::gameIsFinished);
  ASSERT_EQ(links.stopped.size(), 1u);
  EXPECT_EQ(links.stopped[0], std::make_pair(GameController::playerGoals, true));
  // Goes past the tenth ball's flight, so that its return has had the chance to send a second
  // result.
  engine.Advance(2.5);
  Repetition();  // no shot once the round is over
  EXPECT_EQ(GameController::playerCurrentBalls, 0);
  EXPECT_EQ(links.stopped.size(), 1u);
}

// The whole scene, as the app loads it.
class SceneTest : public GameTest {
 protected:
  // The scene is registered before it is loaded, and the frame after that puts its objects in
  // place for the lookups.
  void SetUp() override {
    GameTest::SetUp();
    GameScene::Register();
    engine::SceneManager::LoadSceneAsync(GameScene::NAME);
    engine.RunFrames(1);
    input = GameObject::Find("UserInputManager")->GetComponent<UserInputManager>();
    gc = GameObject::FindWithTag("GameController")->GetComponent<GameController>();
  }
  std::string Restart() { return input->RestartTimer->text; }
  // These point into the scene loaded by SetUp and own nothing. A test that loads the scene again
  // must look them up anew before using them, because the old objects go with the old scene.
  UserInputManager* input = nullptr;
  GameController* gc = nullptr;
};

// With the phrases loaded, the game-over card reads as text: no phrase shows its placeholder.
TEST_F(GameTest, TheGameOverCardFillsEveryPhrase) {
  // The phrases have to be there before the scene is loaded. SceneTest loads it in SetUp, which
  // would be too early, so this test uses the plain fixture and loads the scene itself.
  OrvelConnect::TranslationManager::Create();
  GameScene::Register();
  engine::SceneManager::LoadSceneAsync(GameScene::NAME);
  engine.RunFrames(1);
  auto* gc = GameObject::FindWithTag("GameController")->GetComponent<GameController>();
  engine.Advance(3.5);
  GameController::playerGoals = 3;
  // With no balls left the next frame ends the round, and the card follows about a second later,
  // which is why 1.05 s pass before it is read.
  GameController::playerCurrentBalls = 0;
  engine.RunFrames(1);
  engine.Advance(1.05);
  ASSERT_TRUE(gc->GameFinishPlane->activeSelf());
  int phrases = 0;
  for (const engine::Text* text : gc->GameFinishPlane->GetComponentsInChildren<engine::Text>()) {
    EXPECT_EQ(text->text.find('{'), std::string::npos) << "unfilled phrase: " << text->text;
    phrases += text->text.empty() ? 0 : 1;
  }
  EXPECT_GE(phrases, 4);  // the title, the two captions and the score at least
}

TEST_F(SceneTest, CountDownFadesThreeDigitsThenShowsTheControls) {
  engine::GameObject* startText = input->StartText->gameObject();
  engine::GameObject* disc = input->StartBacking->gameObject();
  EXPECT_FALSE(input->GameMenu->activeSelf());
  EXPECT_FALSE(disc->activeSelf());
  // The checks fall at about 0.05, 0.55, 0.9, 1.1, 2.1 and 3.2 s after the load: three seconds
  // with one digit each, then the controls.
  engine.Advance(0.05);
  EXPECT_TRUE(startText->activeSelf());
  EXPECT_TRUE(disc->activeSelf());
  EXPECT_EQ(input->StartText->text, "3");
  // Each digit holds at full strength, then fades out in its last part of the second; the disc
  // stays as it is.
  engine.Advance(0.5);
  EXPECT_FLOAT_EQ(input->StartText->color.a, 1.0f);
  // Input is already on while the digits are still running.
  EXPECT_TRUE(UserInputManager::enableUserInput);
  engine.Advance(0.35);
  // At about 0.9 s the digit is partway through its fade. The wide bounds leave the exact curve
  // open and rule out only a digit still full or already gone.
  EXPECT_GT(input->StartText->color.a, 0.05f);
  EXPECT_LT(input->StartText->color.a, 0.95f);
  EXPECT_FLOAT_EQ(input->StartBacking->color.a, 1.0f);
  engine.Advance(0.2);
  EXPECT_EQ(input->StartText->text, "2");
  EXPECT_FLOAT_EQ(input->StartText->color.a, 1.0f);
  engine.Advance(1.0);
  EXPECT_EQ(input->StartText->text, "1");
  EXPECT_FALSE(input->GameMenu->activeSelf());
  engine.Advance(1.1);
  EXPECT_FALSE(startText->activeSelf());
  EXPECT_FALSE(disc->activeSelf());
  EXPECT_TRUE(input->GameMenu->activeSelf());
  EXPECT_EQ(audio->PlayCount("count-down"), 3);
  EXPECT_EQ(audio->PlayCount("start-whistle"), 1);
}

TEST_F(SceneTest, PauseStopsPhysicsAndResumeWaitsBeforeInput) {
  engine.Advance(3.5);
  auto* ball = GameObject::FindWithTag("Ball");
  ball->GetComponent<BallController>()->shootDirection = 60.0f;
  ball->GetComponent<BallController>()->shootBall();
  engine.RunFrames(3);
  input->OnClickPause();
  EXPECT_EQ(links.pauses, 1);
  EXPECT_FALSE(UserInputManager::enableUserInput);
  EXPECT_TRUE(input->pausePlane->activeSelf());
  engine::Vector3 held = ball->transform.position;
  std::uint64_t steps = PhysicsWorld::instance->stepCount();
  // Far longer than a ball's 1.75 s lifetime, so a lifetime counted in real time would have ended
  // the shot during the pause.
  engine.Advance(5.0);
  EXPECT_EQ(ball->transform.position, held);
  EXPECT_EQ(PhysicsWorld::instance->stepCount(), steps);
  EXPECT_TRUE(BallController::hasBeenShot);  // the lifetime runs on scaled time too
  input->OnClickResume();
  EXPECT_EQ(links.resumes, 1);
  EXPECT_FALSE(input->pausePlane->activeSelf());
  // Input returns between 0.2 and 0.3 s after the resume, although the panel closes at once.
  engine.Advance(0.2);
  EXPECT_FALSE(UserInputManager::enableUserInput);
  engine.Advance(0.1);
  EXPECT_TRUE(UserInputManager::enableUserInput);
  EXPECT_GT(PhysicsWorld::instance->stepCount(), steps);
}

TEST_F(SceneTest, GameOverShowsScoresAndTheRestartCountRunsOnRealTimeThenReloads) {
  links.highScore = 4;
  engine.Advance(3.5);
  GameController::playerGoals = 6;
  GameController::playerCurrentBalls = 0;
  engine.RunFrames(1);
  ASSERT_EQ(links.stopped.size(), 1u);
  EXPECT_EQ(links.stopped[0], std::make_pair(6, true));
  EXPECT_FALSE(input->GameMenu->activeSelf());
  engine.Advance(1.05);
  EXPECT_TRUE(gc->GameFinishPlane->activeSelf());
  EXPECT_EQ(gc->hudPlayerRoundScore->text, "6");
  // The stored best is 4 and the round made 6, so the card shows the higher of the two, here the
  // round's own score.
  EXPECT_EQ(gc->hudPlayerBestScore->text, "6");
  EXPECT_EQ(audio->PlayCount("end-whistle"), 1);
  EXPECT_EQ(Restart(), "20");
  input->OnClickPause();  // the count goes on at time scale 0
  // The count holds 20 for about 3 s, then ticks once a second. At 2.9 s nothing has ticked, at
  // 3.1 s the first tick sounds with 20 still shown, at 4.1 s it reads 19, at 22.1 s it reads 1,
  // and the scene reloads about a second later. That makes one tick for each number from 20 to 1.
  engine.Advance(2.9);
  EXPECT_EQ(Restart(), "20");
  EXPECT_EQ(audio->PlayCount("restart-tick"), 0);
  engine.Advance(0.2);
  EXPECT_EQ(Restart(), "20");
  EXPECT_EQ(audio->PlayCount("restart-tick"), 1);
  engine.Advance(1.0);
  EXPECT_EQ(Restart(), "19");
  engine.Advance(18.0);
  EXPECT_EQ(Restart(), "1");
  engine.Advance(1.1);
  // The reload has replaced the controller, so `gc` must not be used from here on.
  auto* now = GameObject::FindWithTag("GameController")->GetComponent<GameController>();
  EXPECT_FALSE(now->GameFinishPlane->activeSelf());
  EXPECT_EQ(audio->PlayCount("restart-tick"), 20);
  EXPECT_EQ(links.stopped.size(), 1u);  // a restart sends nothing
  EXPECT_EQ(links.started.size(), 2u);
  EXPECT_FALSE(GameController::gameIsFinished);
  EXPECT_EQ(GameController::playerCurrentBalls, 10);
  // Both the pause and the card had set the time scale to 0; the new round must not inherit it.
  EXPECT_FLOAT_EQ(engine::Time::timeScale(), 1.0f);
}

TEST_F(SceneTest, TheSceneHoldsStillUnderTheGameOverCardWhileItsTimerPulses) {
  engine.Advance(3.5);
  GameController::playerCurrentBalls = 0;
  engine.RunFrames(1);
  engine.Advance(1.05);
  ASSERT_TRUE(gc->GameFinishPlane->activeSelf());
  EXPECT_FLOAT_EQ(engine::Time::timeScale(), 0.0f);
  GameObject* cloud = GameObject::Find("Cloud");
  ASSERT_NE(cloud, nullptr);
  const float cloudX = cloud->transform.position.x;
  // A reference and not a copy, so that each pass of the loop reads the current scale.
  const engine::Vector3& timerScale = input->RestartTimer->gameObject()->transform.localScale;
  float smallest = timerScale.x, largest = timerScale.x;
  for (int i = 0; i < 90; ++i) {
    engine.RunFrames(1);
    smallest = std::min(smallest, timerScale.x);
    largest = std::max(largest, timerScale.x);
  }
  EXPECT_FLOAT_EQ(cloud->transform.position.x, cloudX);
  EXPECT_GT(largest, smallest * 1.05f);  // the timer beats all the same
}

TEST_F(SceneTest, BestScoreIsTheStoredOneWhenTheRoundIsLower) {
  // The stored high score is read when the scene loads.
  links.highScore = 9;
  // SetUp has already loaded the scene with the earlier high score, so it is loaded again for the
  // 9 to be read.
  engine::SceneManager::LoadSceneAsync(GameScene::NAME);
  engine.RunFrames(2);
  gc = GameObject::FindWithTag("GameController")->GetComponent<GameController>();
  GameController::playerGoals = 2;
  GameController::playerCurrentBalls = 0;
  engine.Advance(1.2);
  EXPECT_EQ(gc->hudPlayerRoundScore->text, "2");
  EXPECT_EQ(gc->hudPlayerBestScore->text, "9");
}

TEST_F(SceneTest, MenuEndsTheRoundAndReloadsCustomiseOpensTheMenuPositionsGoOnTop) {
  engine.Advance(3.5);
  // The goals make this a played round, so leaving by the menu reports it instead of dropping it.
  GameController::playerGoals = 3;
  ASSERT_TRUE(engine::UiDriver::Click(GameObject::Find("PositionsButton")));
  EXPECT_EQ(links.additive, std::vector<std::string>{"3PositionsScene"});
  EXPECT_EQ(links.pauses, 1);
  EXPECT_TRUE(UserInputManager::isPaused);
  ASSERT_TRUE(engine::UiDriver::Click(GameObject::Find("ResumeButton")));
  EXPECT_FALSE(UserInputManager::isPaused);
  input->OnClickMenu();
  ASSERT_EQ(links.stopped.size(), 1u);
  EXPECT_EQ(links.stopped[0], std::make_pair(3, true));
  engine.RunFrames(2);
  EXPECT_EQ(engine::SceneManager::GetActiveScene().name, "GameScene");
  EXPECT_EQ(links.started.size(), 2u);
  // A bare scene under the menu's name; its marker shows that the scene was really built.
  engine::SceneManager::Register("GameMenuScene", [] { GameObject::Create("MenuMarker"); });
  input = GameObject::Find("UserInputManager")->GetComponent<UserInputManager>();
  input->OnClickCustomise();
  engine.RunFrames(2);
  EXPECT_EQ(engine::SceneManager::GetActiveScene().name, "GameMenuScene");
  EXPECT_NE(GameObject::Find("MenuMarker"), nullptr);
  // Nothing was played in the reloaded round: it is dropped, not recorded.
  EXPECT_EQ(links.stopped.size(), 1u);
  EXPECT_EQ(links.drops, 1);
}

// Leaving by the pause panel records the round only when a ball was shot in it; a round left
// before that is dropped, so no empty "completed" round reaches the history.
TEST_F(SceneTest, ARoundLeftBeforeItsFirstShotRecordsNothing) {
  struct Row {
    const char* button;
    int shots;
    int goals;
    bool recorded;
  };
  const std::array<Row, 6> rows{{{"MenuButton", 0, 0, false},
                                 {"MenuButton", 1, 0, true},
                                 {"MenuButton", 3, 2, true},
                                 {"CustomiseButton", 0, 0, false},
                                 {"CustomiseButton", 1, 1, true},
                                 {"CustomiseButton", 2, 0, true}}};
  engine::SceneManager::Register("GameMenuScene", [] { GameObject::Create("MenuMarker"); });
  for (const Row& row : rows) {
    engine::SceneManager::LoadSceneAsync(GameScene::NAME);
    engine.RunFrames(2);
    engine.Advance(3.5);
    // Cleared after the load and the count-down, so the counts below cover only how this row's
    // round is left.
    links.stopped.clear();
    links.drops = 0;
    // Spent balls are how the game knows that shots were taken, so lowering the count is enough
    // and no ball has to fly.
    GameController::playerCurrentBalls -= row.shots;
    GameController::playerGoals = row.goals;
    ASSERT_TRUE(engine::UiDriver::Click(GameObject::Find("PauseButton"))) << row.button;
    ASSERT_TRUE(engine::UiDriver::Click(GameObject::Find(row.button))) << row.button;
    EXPECT_EQ(links.stopped.size(), row.recorded ? 1u : 0u) << row.button << " " << row.shots;
    // EXPECT_EQ lets the test go on after a failure, so the list is checked again before its first
    // entry is read.
    if (row.recorded && !links.stopped.empty()) {
      EXPECT_EQ(links.stopped[0], std::make_pair(row.goals, true));
    }
    EXPECT_EQ(links.drops, row.recorded ? 0 : 1) << row.button << " " << row.shots;
    engine.RunFrames(2);
  }
}

// A round in which no shot can be taken says why beside the playfield and leads to the
// positions; it never shows over the count-down, the pause panel or a ready round.
TEST_F(SceneTest, WithoutPositionsThePlayfieldSaysWhyAndLeadsToThePositions) {
  GameObject* panel = input->noPositionsPanel;
  ASSERT_NE(panel, nullptr);
  links.pairsReady = false;
  engine.Advance(1.0);
  EXPECT_FALSE(panel->activeSelf()) << "not during the count-down";
  // 3.5 s after the load the count-down is over, and the panel may show.
  engine.Advance(2.5);
  EXPECT_TRUE(panel->activeSelf());
  EXPECT_EQ(input->noPositionsText->key, "game-no-positions-desc");
  links.pairsConnected = false;
  engine.RunFrames(1);
  EXPECT_EQ(input->noPositionsText->key, "pos-connection-failed-desc");
  ASSERT_TRUE(engine::UiDriver::Click(GameObject::Find("NoPositionsButton")));
  EXPECT_TRUE(UserInputManager::isPaused);
  EXPECT_EQ(links.additive, std::vector<std::string>{"3PositionsScene"});
  // The panel is brought up to date frame by frame, so a change in the pairs or the pause shows
  // only after one has run.
  engine.RunFrames(1);
  EXPECT_FALSE(panel->activeSelf()) << "not over the pause panel";
  links.pairsConnected = true;
  links.pairsReady = true;
  ASSERT_TRUE(engine::UiDriver::Click(GameObject::Find("ResumeButton")));
  engine.RunFrames(1);
  EXPECT_FALSE(panel->activeSelf());
}

TEST_F(SceneTest, TheGameOverPanelLeadsToTheGameMenuWithoutAWaitForTheNextRound) {
  engine.Advance(3.5);
  GameController::playerCurrentBalls = 0;
  engine.RunFrames(1);
  engine.Advance(1.05);
  ASSERT_TRUE(gc->GameFinishPlane->activeSelf());
  engine::SceneManager::Register("GameMenuScene", [] { GameObject::Create("MenuMarker"); });
  // The time scale is 0 under the card, so the button has to work while the game stands still.
  ASSERT_TRUE(engine::UiDriver::Click(GameObject::Find("FinishMenuButton")));
  engine.RunFrames(2);
  EXPECT_EQ(engine::SceneManager::GetActiveScene().name, "GameMenuScene");
  EXPECT_EQ(links.started.size(), 1u);  // no new round was begun on the way out
}

TEST_F(SceneTest, SoundAndMirrorSwitches) {
  // The stored "sound off" applies at load.
  engine::Settings::SetInt("AudioToggle", 1);
  links.mirrorHasExercise = true;
  links.mirrorEnabled = true;
  engine::SceneManager::LoadSceneAsync(GameScene::NAME);
  engine.RunFrames(2);
  input = GameObject::Find("UserInputManager")->GetComponent<UserInputManager>();
  EXPECT_TRUE(input->MusicOff->activeSelf());
  EXPECT_FALSE(input->MusicOn->activeSelf());
  EXPECT_EQ(engine::AudioListener::volume(), 0.0f);
  EXPECT_TRUE(input->limbsToggle->gameObject()->activeSelf());
  EXPECT_TRUE(input->robotImage->activeSelf());
  input->AudioToggelChange();
  // The stored value is 1 for sound off and 0 for sound on. The fallback of -1 is neither, so a
  // missing entry would fail the check.
  EXPECT_EQ(engine::Settings::GetInt("AudioToggle", -1), 0);
  EXPECT_TRUE(input->MusicOn->activeSelf());
  EXPECT_EQ(engine::AudioListener::volume(), 1.0f);
  input->AudioToggelChange();
  EXPECT_EQ(engine::Settings::GetInt("AudioToggle", -1), 1);
  // One switch does two things: it passes the new state on to the links and hides the figure on
  // screen.
  input->limbsToggle->isOn(false);
  EXPECT_FALSE(links.mirrorEnabled);
  EXPECT_FALSE(input->robotImage->activeSelf());
  // Without an exercise the mirror and its switch stay hidden.
  links.mirrorHasExercise = false;
  engine::SceneManager::LoadSceneAsync(GameScene::NAME);
  engine.RunFrames(2);
  input = GameObject::Find("UserInputManager")->GetComponent<UserInputManager>();
  EXPECT_FALSE(input->limbsToggle->gameObject()->activeSelf());
  EXPECT_FALSE(input->robotImage->activeSelf());
}

TEST_F(SceneTest, HudPauseOnlyPausesTheRecordingAndPlayHudLeavesForTheMenu) {
  engine.Advance(3.5);
  auto* hud = GameObject::Find("PlayHud");
  auto* script = hud->GetComponent<GameHUDScript>();
  // Unlike the pause of UserInputManager, this one leaves the time scale and the input alone: the
  // recording is paused and the panel shown while the game runs on.
  script->PauseGame();
  EXPECT_EQ(links.pauses, 1);
  EXPECT_TRUE(script->PauseUI->activeSelf());
  EXPECT_EQ(engine::Time::timeScale(), 1.0f);
  EXPECT_TRUE(UserInputManager::enableUserInput);
  GameObject* menu = GameObject::Create("MainMenuCanvas");
  // Hidden first, and the duration below is made non-zero, so that StopPlaying visibly has to show
  // the menu and reset the time.
  menu->SetActive(false);
  auto* play = hud->GetComponent<PlayHudScript>();
  play->mainMenu = menu;
  play->duration = 12.0f;
  play->StopPlaying();
  EXPECT_TRUE(menu->activeSelf());
  EXPECT_FALSE(hud->activeSelf());
  EXPECT_EQ(play->duration, 0.0f);
}

}  // namespace
}  // namespace game_testing
