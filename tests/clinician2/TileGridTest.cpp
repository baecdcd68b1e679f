#include <gtest/gtest.h>

#include <vector>

#include "engine/GameObject.h"
#include "engine/TestEngine.h"
#include "engine/ui/LayoutGroup.h"
#include "screens/clinician/TileGrid.h"
#include "screens/setup/SetupWidgets.h"

namespace OrvelConnect {
namespace {

using engine::Rect;

TEST(TileGrid, RowsWrapAtTheRightEdgeAndSkipHiddenAndFreeTiles) {
  engine::TestEngine engine;
  engine::GameObject* grid =
      SetupWidgets::Element("grid", {40, 40, 1000, 800}, engine::GameObject::Create("root"));
  grid->AddComponent<TileGrid>()->spacing = 20;
  struct Tile {
    float width, height;
    bool shown, free;
    Rect expected;  // for placed tiles
  };
  const Tile tiles[] = {
      {300, 200, true, false, {0, 0, 300, 200}},
      {300, 250, true, false, {320, 0, 300, 250}},
      {100, 100, false, false, {}},                 // hidden: no place
      {340, 200, true, false, {640, 0, 340, 200}},  // ends at 980, inside 1000
      {200, 90, true, true, {5, 5, 200, 90}},       // keeps its own place
      {40,
       200,
       true,
       false,
       {0, 270, 40, 200}},  // 1000 + 40 would pass the edge: next row, under the tallest
      {1200, 100, true, false, {0, 490, 1200, 100}},  // wider than the grid: a row of its own
      {100, 100, true, false, {0, 610, 100, 100}},
  };
  std::vector<engine::GameObject*> objects;
  for (const Tile& t : tiles) {
    engine::GameObject* tile =
        SetupWidgets::Element("tile", {t.free ? 5.0f : 999, t.free ? 5.0f : 999, t.width, t.height}, grid);
    if (t.free) tile->AddComponent<engine::LayoutElement>()->ignoreLayout = true;
    tile->SetActive(t.shown);
    objects.push_back(tile);
  }
  engine.RunFrames(1);
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (!tiles[i].shown) continue;
    EXPECT_EQ(tiles[i].expected, engine::RectTransform::Of(objects[i])->rect) << "tile " << i;
  }
}

}  // namespace
}  // namespace OrvelConnect
