/*
 * Checks the prescription view through its built widgets: labels, pie, trophies, picture tiles,
 * the celebration popup and the delete dialog. A fixture gives each of its tests a new engine and
 * page; the update tests fill a prescription, pass it in with a fixed Monday and read the widgets
 * straight back. The celebration also depends on a stored setting, which must be in place before
 * the update. The delete test goes through the alert manager and simulated clicks, so it runs
 * frames between its steps.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Settings.h"
#include "engine/TestEngine.h"
#include "engine/ui/UiDriver.h"
#include "screens/clinician/PrscViewPage.h"
#include "shell/AlertBox.h"
#include "shell/AlertBoxManager.h"
#include "shell/ShellLook.h"

namespace OrvelConnect {
namespace {

const DateTime kViewedMonday{2026, 12, 21, 10, 0, 0, 0};

class PrscViewPageTest : public ::testing::Test {
 protected:
  // Members are initialised in the order written, so the engine exists before the page object and
  // the view built on it.
  engine::TestEngine engine;
  engine::GameObject* page = engine::GameObject::Create("PrscView");
  PrscViewPage* view = PrscViewPage::Build(page);
};

TEST_F(PrscViewPageTest, TimeGoalFillsAmountsPieTrophiesAndDayLabels) {
  Prescription p;
  p.repsGoal = 0;
  p.dailyGoal = 10;
  p.forgiveness = 20;
  p.personalGoal = "Knee bends";
  p.dailyActivity[kViewedMonday.DayKey()] = 90;
  p.dailyActivity[kViewedMonday.AddDays(-1).DayKey()] = 360;  // 60 % on Sunday
  p.dailyActivity[kViewedMonday.AddDays(-2).DayKey()] = 900;  // complete on Saturday
  // 90 + 360 + 900 s. The total is a field of its own and is set here to agree with the three
  // days.
  p.totalPlayedTime = 1350;
  p.highScores["medium"].score = 7;
  view->UpdatePrsc(p, kViewedMonday);

  EXPECT_EQ(view->goalText->text, "Knee bends");
  EXPECT_TRUE(view->forgivenessTranslator->gameObject()->activeSelf());
  EXPECT_EQ(view->forgivenessTranslator->x, "(20%)");
  EXPECT_EQ(view->todayTargetAmountTranslator->key, "x-mins");
  EXPECT_EQ(view->todayTargetAmountTranslator->x, "10");
  EXPECT_EQ(view->todaySoFarAmountTranslator->key, "x-mins");
  EXPECT_EQ(view->todaySoFarAmountTranslator->x, "1");
  EXPECT_FLOAT_EQ(view->pieChartFillImage->fillAmount, 0.15f);
  EXPECT_EQ(view->pieChartText->text, "15%");
  EXPECT_FALSE(view->goalReachedBadge->activeSelf());

  // 10 % of the last of six stages is still stage 0: the empty cup with the explanation.
  const auto& stages = view->trophySprites;
  // Today's 90 s are 15 % of the goal; over the five steps between six stages that is 0.75, cut
  // down to 0.
  EXPECT_EQ(view->todayTrophy->sprite, stages[0]);
  EXPECT_TRUE(view->trophyDescription->activeSelf());
  EXPECT_FALSE(view->wonTodaysTrophy);
  // Index 0 is yesterday and higher indexes go further back, in the day titles as well. The size
  // is asserted first, since the lines below index up to 2.
  ASSERT_GE(view->streakTrophy.size(), 3u);
  EXPECT_EQ(view->streakTrophy[0]->sprite, stages[3]);  // 60 % of 6 stages
  // 900 s against a goal of 600 s is past 100 % and stops at the last stage.
  EXPECT_EQ(view->streakTrophy[1]->sprite, stages.back());
  EXPECT_EQ(view->streakTrophy[2]->sprite, stages[0]);
  EXPECT_EQ(view->dayTitles[0]->key, "Sun");
  EXPECT_EQ(view->dayTitles[1]->key, "Sat");
  // Scores are stored by difficulty name; a difficulty given no score shows 0.
  EXPECT_EQ(view->meduimText->x, "7");
  EXPECT_EQ(view->easyText->x, "0");
}

TEST_F(PrscViewPageTest, NoDataShowsDashesAndHidesForgiveness) {
  Prescription p;
  p.repsGoal = 100;
  view->UpdatePrsc(p, kViewedMonday);
  EXPECT_FALSE(view->forgivenessTranslator->gameObject()->activeSelf());
  // With nothing done, the dash stands in the label itself and the phrase key is empty, unlike an
  // amount, which is held in x beside its key.
  EXPECT_EQ(view->todaySoFarAmountTranslator->text->text, "-");
  EXPECT_EQ(view->todaySoFarAmountTranslator->key, "");
  EXPECT_EQ(view->todayTargetAmountTranslator->x, "100");
  EXPECT_EQ(view->pieChartText->text, "0%");
}

// The popup needs two things: the trophy is won now, and the setting holds 0, meaning it was not
// yet won when play started. A stored 1 or a missing setting keeps it closed.
TEST_F(PrscViewPageTest, CelebrationOnlyWhenTheTrophyWasNotWonWhenPlayStarted) {
  Prescription p;
  p.repsGoal = 100;
  p.dailyReps[kViewedMonday.DayKey()] = 150;
  const struct {
    const char* name;
    int stored;  // -1: no setting
    bool celebrate;
  } rows[] = {
      {"won during the game", 0, true}, {"already won before", 1, false}, {"gallery shown since", -1, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // One view serves all rows, so the popup is closed by hand; otherwise the first row's
    // celebration could still be open in the second.
    view->celebrationPopup->SetActive(false);
    // The setting is put in place before the update that depends on it. The last row deletes it,
    // so no value is left for later tests.
    if (row.stored >= 0)
      engine::Settings::SetInt(PrscViewPage::WON_TODAYS_TROPHY_SETTING, row.stored);
    else
      engine::Settings::DeleteKey(PrscViewPage::WON_TODAYS_TROPHY_SETTING);
    view->UpdatePrsc(p, kViewedMonday);
    EXPECT_TRUE(view->wonTodaysTrophy);
    EXPECT_TRUE(view->goalReachedBadge->activeSelf());
    EXPECT_EQ(view->pieChartText->text, "150%");
    // The pie text runs on to 150%, but the trophy is held to the last stage.
    EXPECT_EQ(view->todayTrophy->sprite, view->trophySprites.back());
    EXPECT_FALSE(view->trophyDescription->activeSelf());
    EXPECT_EQ(view->celebrationPopup->activeSelf(), row.celebrate);
  }
}

TEST_F(PrscViewPageTest, PictureTilesGrowAndAMissingPictureKeepsItsSpinner) {
  auto picture = std::make_shared<engine::Texture2D>(40, 20);
  view->ShowPictures({picture, nullptr, picture});
  // A null picture still takes a tile, which keeps the tiles in step with the list passed in.
  ASSERT_EQ(view->detailItems.size(), 3u);
  EXPECT_TRUE(view->detailItems[0]->Img->gameObject()->activeSelf());
  EXPECT_FALSE(view->detailItems[0]->spinner->activeSelf());
  EXPECT_FLOAT_EQ(view->detailItems[0]->fitter->aspectRatio, 2.0f);
  EXPECT_TRUE(view->detailItems[1]->spinner->activeSelf());
  EXPECT_FALSE(view->detailItems[1]->Img->gameObject()->activeSelf());
  // A shorter list reuses the tiles: the surplus ones are hidden, not removed, so indexes 1 and 2
  // stay valid below.
  view->ShowPictures({picture});
  EXPECT_TRUE(view->detailItems[0]->gameObject()->activeSelf());
  EXPECT_FALSE(view->detailItems[1]->gameObject()->activeSelf());
  EXPECT_FALSE(view->detailItems[2]->gameObject()->activeSelf());
}

TEST(PrscViewTrophies, StagesFillFromEmptyToComplete) {
  auto stages = PrscViewPage::TrophyStageSprites(5);
  ASSERT_EQ(stages.size(), 5u);
  auto goldPixels = [](const engine::Sprite& s) {
    int count = 0;
    const auto& t = *s.texture;
    for (int y = 0; y < t.height(); ++y)
      for (int x = 0; x < t.width(); ++x) {
        engine::Color c = t.GetPixel(x, y);
        // Strong red, fair green and little blue count as gold; no grey can pass, since its
        // channels are equal.
        if (c.r > 0.85f && c.g > 0.6f && c.b < 0.3f) ++count;
      }
    return count;
  };
  EXPECT_EQ(goldPixels(*stages[0]), 0);
  // Each stage must hold strictly more gold than the one before, so two stages that look alike
  // fail.
  for (int i = 1; i < 5; ++i) EXPECT_GT(goldPixels(*stages[i]), goldPixels(*stages[i - 1])) << i;
}

}  // namespace
}  // namespace OrvelConnect

namespace OrvelConnect {
namespace {

// Runs the dialog twice, first answering Keep and then Delete, and counts the callback over both.
// The order and the final count of 1 together show that just one of the two answers fired it.
TEST_F(PrscViewPageTest, DeleteAsksFirstWithRedDeleteAndKeepAndOnlyDeleteLeavesForTheGallery) {
  AlertBoxManager::Create();
  engine.RunFrames(1);
  int deleted = 0;
  // The callback refers to a local variable, so it may fire only while this test body runs.
  view->onDeleted = [&] { ++deleted; };
  // Without phrases the buttons show their keys.
  for (const char* answer : {PrscViewPage::KEEP_BUTTON, PrscViewPage::DELETE_BUTTON}) {
    view->OnDeleteBtn();
    engine.RunFrames(1);
    AlertBox* box = nullptr;
    // The box is looked up anew for each answer, because the click closes the one before.
    for (AlertBox* shown : AlertBoxManager::Instance->gameObject()->GetComponentsInChildren<AlertBox>())
      if (shown->IsShown()) box = shown;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->alertText->text, PrscViewPage::DELETE_QUESTION);
    engine::Button* pressed = nullptr;
    for (engine::Button* button : box->buttonObjectHolder->GetComponentsInChildren<engine::Button>()) {
      const std::string label = button->gameObject()->GetComponentInChildren<engine::Text>()->text;
      // The check below compares two truth values, so it fails for a red Keep as well as for a
      // Delete that is not red.
      const engine::Color body = button->gameObject()->GetComponentInChildren<engine::Image>()->color;
      // Red only for the one that deletes.
      EXPECT_EQ(label == PrscViewPage::DELETE_BUTTON, body == ShellLook::DANGER) << label;
      if (label == answer) pressed = button;
    }
    ASSERT_NE(pressed, nullptr) << answer;
    ASSERT_TRUE(engine::UiDriver::Click(pressed->gameObject()));
    engine.RunFrames(1);
    // The dialog was a throw-away one: closed, it is gone.
    for (AlertBox* left : AlertBoxManager::Instance->gameObject()->GetComponentsInChildren<AlertBox>())
      EXPECT_FALSE(left->IsShown());
  }
  EXPECT_EQ(deleted, 1);
}

}  // namespace
}  // namespace OrvelConnect
