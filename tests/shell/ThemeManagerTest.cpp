/*
 * Gives a theme manager plain meshes and checks which materials they wear after a frame. The
 * stored choices reach it through the getSyncedInt hook of ShellLink, or are left out to see the
 * defaults. The meshes are assigned and the materials filled in before the first frame, because
 * the choice is applied when that frame runs.
 */
#include "shell/ThemeManager.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ShellFixture.h"
#include "engine/GameObject.h"
#include "engine/World.h"

namespace OrvelConnect::testing {
namespace {

using ThemeManagerTest = ShellTest;

TEST_F(ThemeManagerTest, DressesTheFieldSkyAndStadiumWithTheStoredChoices) {
  struct Case {
    int ground, sky;
    std::size_t expectedGround, expectedSky;
  };
  std::map<std::string, int> stored;
  // The map is captured by reference, so the hook sees the values that each case puts in below. A
  // missing key gives the caller's fallback.
  ShellLink::instance().getSyncedInt = [&stored](const std::string& key, int fallback) {
    auto it = stored.find(key);
    return it == stored.end() ? fallback : it->second;
  };
  // Choices outside the list are moved to its nearest end: ground 7 and sky 3 both become 2, while
  // -1 and -5 become 0.
  for (const Case& c : {Case{2, 1, 2, 1}, Case{0, 0, 0, 0}, Case{7, 3, 2, 2}, Case{-1, -5, 0, 0}}) {
    SCOPED_TRACE(std::to_string(c.ground) + "/" + std::to_string(c.sky));
    stored = {{"selectedGround", c.ground}, {"selectedSky", c.sky}};
    engine::GameObject* field = engine::GameObject::Create("Field");
    auto* fieldMesh = field->AddComponent<engine::RectShape>();
    auto* skyMesh = engine::GameObject::Create("Sky")->AddComponent<engine::RectShape>();
    auto* stadiumMesh = engine::GameObject::Create("Stadium")->AddComponent<engine::RectShape>();
    auto* theme = engine::GameObject::Create("Theme")->AddComponent<ThemeManager>();
    theme->FieldMesh = fieldMesh;
    theme->SkyMesh = skyMesh;
    theme->StadiuMesh = stadiumMesh;
    theme->UseThemeMaterials();
    ASSERT_GE(theme->availableGrounds.size(), 3u);
    ASSERT_GE(theme->availableSkys.size(), 3u);
    // The stadium has no stored choice of its own and is picked with the sky's index, so both
    // lists must be equally long.
    ASSERT_EQ(theme->availableStadium.size(), theme->availableSkys.size());
    engine.RunFrames(1);
    // The field keeps the number as stored, so it still reads 7 where material 2 is worn.
    EXPECT_EQ(theme->selectedGroundIndex, c.ground);
    EXPECT_EQ(fieldMesh->material, theme->availableGrounds[c.expectedGround]);
    EXPECT_EQ(skyMesh->material, theme->availableSkys[c.expectedSky]);
    EXPECT_EQ(stadiumMesh->material, theme->availableStadium[c.expectedSky]);
    ASSERT_NE(fieldMesh->material->mainTexture, nullptr);
    EXPECT_FALSE(fieldMesh->material->mainTexture->IsPlaceholder());
    // The next case creates objects with the same names, so these are destroyed and a frame runs
    // to let them go.
    for (engine::GameObject* o :
         {field, skyMesh->gameObject(), stadiumMesh->gameObject(), theme->gameObject()})
      engine::GameObject::Destroy(o);
    engine.RunFrames(1);
  }
}

TEST_F(ThemeManagerTest, WithoutStoredChoicesTheFirstLooksAreUsed) {
  auto* field = engine::GameObject::Create("Field")->AddComponent<engine::RectShape>();
  auto* theme = engine::GameObject::Create("Theme")->AddComponent<ThemeManager>();
  // Sky and stadium stay unassigned here, so the theme must also work with a field alone.
  theme->FieldMesh = field;
  theme->UseThemeMaterials();
  engine.RunFrames(1);
  EXPECT_EQ(field->material, theme->availableGrounds.front());
  // The looks differ from each other.
  EXPECT_NE(theme->availableGrounds[0]->mainTexture->GetPixel(20, 20),
            theme->availableGrounds[1]->mainTexture->GetPixel(20, 20));
  // One pixel at the same place is enough to tell two looks apart.
  EXPECT_NE(theme->availableSkys[0]->mainTexture->GetPixel(5, 5),
            theme->availableSkys[2]->mainTexture->GetPixel(5, 5));
}

}  // namespace
}  // namespace OrvelConnect::testing
