/*
 * Runs the movement gallery inside a test engine. The hub takes a list of exercises, the page
 * shows them on pooled tiles, and a click on a tile travels back to the hub as the chosen id. The
 * checks read both ends: the id in the hub, and the titles, halos and visibility of the tiles.
 * Frames have to run after a new list or a reactivation before the tiles are read.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/GameObject.h"
#include "engine/TestEngine.h"
#include "engine/ui/UiDriver.h"
#include "screens/clinician/SelectMovementPage.h"

namespace OrvelConnect {
namespace {

// Joint and side are the same for each exercise, so tiles differ by id and movement alone.
Exercise Make(const char* id, const char* movement) {
  Exercise e;
  e.id = id;
  e.movement = movement;
  e.joint = "Knee";
  e.side = "Left";
  return e;
}

TEST(SelectMovementPage, TilesFollowTheListAndOneChoiceIsHighlighted) {
  engine::TestEngine engine;
  auto* hub = engine::GameObject::Create("SelectMovement")->AddComponent<SelectMovement>();
  SelectMovementPage* page = SelectMovementPage::Build(hub);
  hub->Setup(
      std::vector<Exercise>{Make("a", "knee-flexion"), Make("b", "knee-extension"), Make("c", "squat")});
  engine.RunFrames(1);
  ASSERT_EQ(page->galleryItemsPool.size(), 3u);
  EXPECT_EQ(page->galleryItemsPool[1]->title->key, "knee-extension");

  // The second click must take the halo away from the first tile, not just light its own.
  ASSERT_TRUE(engine::UiDriver::Click(page->galleryItemsPool[0]->gameObject()));
  ASSERT_TRUE(engine::UiDriver::Click(page->galleryItemsPool[2]->gameObject()));
  EXPECT_EQ(hub->selectedExc, "c");
  EXPECT_FALSE(page->galleryItemsPool[0]->halo->activeSelf());
  EXPECT_TRUE(page->galleryItemsPool[2]->halo->activeSelf());

  // Leaving for the goal page and coming back keeps the choice and its highlight.
  hub->gameObject()->SetActive(false);
  engine.RunFrames(1);
  hub->gameObject()->SetActive(true);
  engine.RunFrames(1);
  EXPECT_EQ(hub->selectedExc, "c");
  EXPECT_TRUE(page->galleryItemsPool[2]->halo->activeSelf());

  // A shorter list hides the extra tiles; an empty one leaves none shown.
  hub->Setup(std::vector<Exercise>{Make("d", "hop")});
  engine.RunFrames(1);
  EXPECT_TRUE(page->galleryItemsPool[0]->gameObject()->activeSelf());
  EXPECT_FALSE(page->galleryItemsPool[1]->gameObject()->activeSelf());
  // Tile 0 now stands for "d" while the last choice was "c", so reusing a tile must not bring a
  // halo with it.
  EXPECT_FALSE(page->galleryItemsPool[0]->halo->activeSelf());
  hub->Setup(std::vector<Exercise>{});
  engine.RunFrames(1);
  for (PlacementGalleryItem* tile : page->galleryItemsPool) EXPECT_FALSE(tile->gameObject()->activeSelf());
}

}  // namespace
}  // namespace OrvelConnect
