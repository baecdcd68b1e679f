/*
 * Drives a goal page by calling its button handlers directly and checks the numbers, texts and
 * radio sprites that follow. Holding an arrow is tried twice: with hand-fed frame lengths through
 * Hold, and with frames run by the engine, where the page must pick up the hold by itself.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/GameObject.h"
#include "engine/TestEngine.h"
#include "engine/ui/UiDriver.h"
#include "screens/clinician/SetGoalPage.h"

namespace OrvelConnect {
namespace {

class SetGoalPageTest : public ::testing::Test {
 protected:
  engine::TestEngine engine;
  // Built after engine, since members are initialised in the order they are declared; keep that
  // order.
  SetGoalPage* goal = SetGoalPage::Build(engine::GameObject::Create("SetGoal"));
};

TEST_F(SetGoalPageTest, HoldingAnArrowRepeatsEveryTenthAfterTheDelay) {
  const struct {
    const char* name;
    std::vector<double> frames;
    // At 60 fps, 62 frames last about 1.03 s, so steps fall at 0.3, 0.4 and so on to 1.0: eight. A
    // frame gives at most one step, so 0.25 then 0.2 reaches 0.45 and passes two marks but counts
    // once.
    int steps;
  } rows[] = {
      {"62 frames at 60 fps: 0.3 s … 1.0 s", std::vector<double>(62, 1.0 / 60), 8},
      {"17 frames: before the delay", std::vector<double>(17, 1.0 / 60), 0},
      {"18 frames: the delay reached", std::vector<double>(18, 1.0 / 60), 1},
      {"one frame spanning two tenths steps once", {0.25, 0.2}, 1},
      {"long frames", {0.35, 0.35, 0.35}, 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one page, so without this a row would start from the previous row's goal.
    goal->Reset();
    goal->OnTimeUpHold();
    for (double dt : row.frames) goal->Hold(dt);
    goal->OnTimeUpRelease();
    EXPECT_EQ(goal->timeGoal, SetGoalPage::TIME_START + row.steps);
    EXPECT_EQ(goal->holdTimer, 0.0);
  }
}

TEST_F(SetGoalPageTest, HoldThroughFramesOfTheEngineClock) {
  goal->OnTimeUp();  // the tap of the press
  goal->OnTimeUpHold();
  engine.RunFrames(62);
  goal->OnTimeUpRelease();
  engine.RunFrames(30);
  // Start, tap and eight repeats; the 30 frames after the release add nothing.
  EXPECT_EQ(goal->timeGoal, 10 + 1 + 8);
  EXPECT_EQ(goal->timeGoalTxt->key, "daily-time-x-min");
  EXPECT_EQ(goal->timeGoalTxt->x, "19");
}

TEST_F(SetGoalPageTest, LimitsStepsAndGoalKind) {
  goal->OnTimeDown();
  for (int i = 0; i < 12; ++i) goal->OnTimeDown();
  // Thirteen presses from 10 stop at the floor of 1.
  EXPECT_EQ(goal->timeGoal, 1);
  goal->OnRepsDown();  // time radio on: repetitions keep still
  EXPECT_EQ(goal->repsGoal, 100);

  goal->OnRepsRadio();
  EXPECT_FALSE(goal->timeBasedGoal);
  EXPECT_EQ(goal->repsRadioImg->sprite, goal->activeRadioBtnSprite);
  EXPECT_EQ(goal->timeRadioImg->sprite, goal->radioBtnSprite);
  goal->OnTimeUp();
  EXPECT_EQ(goal->timeGoal, 1);
  std::vector<int> reps;
  for (int i = 0; i < 4; ++i) {
    goal->OnRepsDown();
    reps.push_back(goal->repsGoal);
  }
  EXPECT_EQ(reps, (std::vector<int>{75, 50, 25, 25}));
  for (int i = 0; i < 50; ++i) goal->OnRepsUp();
  EXPECT_EQ(goal->repsGoal, 25 + 50 * 25);
  EXPECT_EQ(goal->repsGoalTxt->text, "1275");

  std::vector<std::string> shown;
  for (int i = 0; i < 7; ++i) {
    goal->OnForgivenessUp();
    shown.push_back(goal->forgivenessTxt->text);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"20%", "40%", "60%", "80%", "100%", "100%", "100%"}));
  for (int i = 0; i < 7; ++i) goal->OnForgivenessDown();
  EXPECT_EQ(goal->forgivenessTxt->text, "0%");

  goal->Reset();
  EXPECT_TRUE(goal->timeBasedGoal);
  EXPECT_EQ(goal->timeGoal, 10);
  EXPECT_EQ(goal->repsGoalTxt->text, "100");
  EXPECT_EQ(goal->forgivenessTxt->text, "0%");
}

}  // namespace
}  // namespace OrvelConnect
