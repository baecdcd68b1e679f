/*
 * Runs the prescription gallery and the workout page against an account manager whose lists the
 * tests fill by hand. Both lists are optional: unset means still loading, while an empty list is a
 * finished answer. The gallery refreshes when its object is switched off and on, reusing pooled
 * tiles, whereas the workout page makes its tiles a single time. Tests therefore change the list
 * first and then toggle the page or run a frame before looking.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/NetworkManager.h"
#include "engine/GameObject.h"
#include "engine/TestEngine.h"
#include "engine/ui/UiDriver.h"
#include "screens/clinician/PrscGalleryPage.h"
#include "screens/clinician/SelectWorkoutPage.h"

namespace OrvelConnect {
namespace {

// An account manager without a cloud: the lists are set by the test.
class LocalAccount : public ::testing::Test {
 protected:
  // Declared before the manager because members are built in this order, and the manager's object
  // is created with the engine already in place.
  engine::TestEngine engine;
  NetworkManager* accounts = engine::GameObject::Create("NetworkManager")->AddComponent<NetworkManager>();

  static Prescription Titled(const char* title) {
    Prescription p;
    p.personalGoal = title;
    return p;
  }
};

TEST_F(LocalAccount, GalleryShowsASpinnerUntilTheListThenTilesInOrderAndTheAddButtonLast) {
  // The pages are given no manager by the tests, so the shared instance has to be the one whose
  // lists are edited here.
  ASSERT_EQ(NetworkManager::instance, accounts);
  accounts->prescriptions.reset();
  PrscGalleryPage* gallery = PrscGalleryPage::Build(engine::GameObject::Create("PrscGallery"));
  std::vector<std::string> chosen;
  // Set on the first tile alone, before the pool grows; the later click on the second tile must
  // still report through it.
  gallery->itemsPool.front()->onChosen = [&](const std::string& id) { chosen.push_back(id); };
  engine.RunFrames(2);
  EXPECT_TRUE(gallery->loadingSpinner->activeSelf());
  EXPECT_FALSE(gallery->AddBtn->activeSelf());
  EXPECT_FALSE(gallery->shown);

  accounts->prescriptions.emplace();  // a player with no prescriptions
  engine.RunFrames(1);
  EXPECT_TRUE(gallery->shown);
  EXPECT_FALSE(gallery->loadingSpinner->activeSelf());
  EXPECT_TRUE(gallery->AddBtn->activeSelf());
  // The pool holds one tile even with nothing to show, so it has to be hidden.
  EXPECT_FALSE(gallery->itemsPool.front()->gameObject()->activeSelf());

  accounts->prescriptions->push_back({"p1", Titled("Knee bends")});
  accounts->prescriptions->push_back({"p2", Titled("Reach")});
  gallery->gameObject()->SetActive(false);
  gallery->gameObject()->SetActive(true);  // shown again by the hub
  engine.RunFrames(1);
  ASSERT_EQ(gallery->itemsPool.size(), 2u);
  EXPECT_EQ(gallery->itemsPool[1]->text->text, "Reach");
  // New tiles join the same container as the add button, so the button must end up behind them.
  EXPECT_EQ(gallery->itemsContainer->GetChild(gallery->itemsContainer->childCount() - 1), gallery->AddBtn);
  ASSERT_TRUE(engine::UiDriver::Click(gallery->itemsPool[1]->gameObject()));
  EXPECT_EQ(chosen, (std::vector<std::string>{"p2"}));

  accounts->prescriptions->erase(accounts->prescriptions->begin());  // deleted
  gallery->gameObject()->SetActive(false);
  gallery->gameObject()->SetActive(true);
  // No frame has run since the toggle, so the refresh has to happen during activation. With p1
  // gone, p2 moves into tile 0 and the spare tile is hidden, not removed.
  EXPECT_EQ(gallery->itemsPool[0]->text->text, "Reach");
  EXPECT_FALSE(gallery->itemsPool[1]->gameObject()->activeSelf());
}

TEST_F(LocalAccount, WorkoutTilesAreMadeOnceWhenTheCatalogueIsThere) {
  accounts->workouts.reset();
  SelectWorkoutPage* page = SelectWorkoutPage::Build(engine::GameObject::Create("SelectWorkout"));
  engine.RunFrames(1);
  EXPECT_FALSE(page->hasPrepared);
  Workout legs;
  legs.id = "w1";
  legs.name = "legs-workout";
  Workout arms;
  arms.id = "w2";
  arms.name = "arms-workout";
  accounts->workouts = std::vector<std::pair<std::string, Workout>>{{"w1", legs}, {"w2", arms}};
  // Two visits would leave five tiles instead of three if the page filled itself on both.
  for (int visit = 0; visit < 2; ++visit) {
    page->gameObject()->SetActive(false);
    page->gameObject()->SetActive(true);
  }
  EXPECT_TRUE(page->hasPrepared);
  // Passing true includes inactive objects, which is why the hidden template is counted and has to
  // be skipped when names are collected.
  auto tiles = page->itemsContainer->GetComponentsInChildren<WorkoutGalleryItem>(true);
  ASSERT_EQ(tiles.size(), 3u);  // the template and one per workout
  EXPECT_FALSE(page->itemInstance->gameObject()->activeSelf());
  std::vector<std::string> names;
  for (WorkoutGalleryItem* tile : tiles)
    if (tile != page->itemInstance) names.push_back(tile->titleTxt->key);
  EXPECT_EQ(names, (std::vector<std::string>{"legs-workout", "arms-workout"}));
}

}  // namespace
}  // namespace OrvelConnect
