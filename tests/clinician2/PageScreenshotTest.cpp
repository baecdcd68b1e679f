// Pictures of the prescription pages as the desktop front end draws them, written to
// test-output/clinician2/ and checked at a few places.
#ifdef ORVEL_CLINICIAN2_SCREENSHOTS

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/GameObject.h"
#include "engine/TestEngine.h"
#include "screens/clinician/ExcDetailsPage.h"
#include "screens/clinician/PrscViewPage.h"
#include "screens/clinician/SelectJointPage.h"
#include "screens/clinician/SetGoalPage.h"
#include "screens/setup/SetupWidgets.h"
#include "shell/ShellLook.h"
#include "shell/TranslationManager.h"
#include "support/ScreenShot.h"

namespace OrvelConnect {
namespace {

using engine::Color;
// Fixes the output group for the tests below. Each sample names an object, a place in it as two
// numbers from 0 to 1, and the colour expected there.
void Shoot(engine::TestEngine& engine, const std::string& name,
           std::initializer_list<orveltest::PixelSample> samples) {
  orveltest::ShootScreen(engine, "clinician2", name, samples);
}

// The phrases of the app, so that labels show their texts.
void Phrases(engine::TestEngine& engine) {
  // The folder is set before the manager is created, and a frame runs before any page is built on
  // top of it.
  TranslationManager::SetAssetFolder(std::string(ORVEL_SOURCE_DIR) + "/assets");
  TranslationManager::Create();
  engine.RunFrames(1);
}

// The page object bears the given name, which is how a sample refers to it later, so the two names
// must stay the same.
engine::GameObject* Page(const char* name) {
  engine::GameObject* screen = SetupWidgets::Screen(std::string(name) + "Screen");
  engine::GameObject* page = SetupWidgets::Element(name, {210, 110, 1500, 860}, screen);
  SetupWidgets::Card(page);
  return page;
}

TEST(PageScreenshotTest, ViewWithPieAndTrophies) {
  engine::TestEngine engine;
  Phrases(engine);
  PrscViewPage* view = PrscViewPage::Build(Page("PrscView"));
  // A fixed day handed to the page keeps the picture the same whenever the test runs.
  const DateTime monday{2026, 12, 21, 10, 0, 0, 0};
  Prescription p;
  // With no repetition goal the goal is time: 90 s of 10 minutes (600 s) is 15 %, and yesterday's
  // 600 s is a full 100 %.
  p.repsGoal = 0;
  p.dailyGoal = 10;
  p.personalGoal = "Knee bends";
  p.dailyActivity[monday.DayKey()] = 90;
  p.dailyActivity[monday.AddDays(-1).DayKey()] = 600;
  view->UpdatePrsc(p, monday);
  // Of the two pie samples, one lies in the filled 15 % and one in the grey remainder. The gold
  // streak cup is yesterday's.
  Shoot(engine, "prsc-view",
        {{"pieChartFillImage", 0.56f, 0.06f, ShellLook::ACCENT},
         {"pieChartFillImage", 0.06f, 0.5f, Color::FromRgba32(206, 214, 212)},
         // 15 % today has not filled the first stage: the cup is drawn empty, not won.
         {"todayTrophy", 0.5f, 0.32f, Color::FromRgba32(206, 214, 212)},
         {"streakTrophy0", 0.5f, 0.32f, Color::FromRgba32(232, 178, 42)}});
  TranslationManager::SetAssetFolder("");
}

TEST(PageScreenshotTest, CreationPagesAndDetails) {
  const struct {
    const char* name;
    std::function<void(engine::GameObject*)> build;
  } pages[] = {
      {"select-joint",
       [](engine::GameObject* page) {
         // A joint is chosen so that the picture shows the page with a selection, not just its
         // starting state.
         SelectJointPage::Build(page)->OnSelectJoint(Joints::Knee, Sides::Left);
       }},
      {"set-goal", [](engine::GameObject* page) { SetGoalPage::Build(page); }},
      {"exc-details",
       [](engine::GameObject* page) {
         Exercise e;
         e.movement = "Knee flexion";
         e.side = "Left";
         e.devicePlacement = "Thigh and shin";
         Prescription p;
         p.comment = "Slowly, ten times.";
         ExcDetailsPage::Build(page)->UpdateContent(p, e);
       }},
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(page.name);
    // A new engine for each row keeps one page's objects out of the next picture, so the phrases
    // are loaded again too.
    engine::TestEngine engine;
    Phrases(engine);
    page.build(Page(page.name));
    // The sample sits close to the right edge, where the bare card is expected, so it shows that
    // the card itself was drawn.
    Shoot(engine, page.name, {{page.name, 0.99f, 0.5f, ShellLook::CARD}});
  }
  TranslationManager::SetAssetFolder("");
}

}  // namespace
}  // namespace OrvelConnect

#endif
