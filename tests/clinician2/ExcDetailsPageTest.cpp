/*
 * Checks the exercise details page in two parts: the static text composer, which needs no engine,
 * and the built page, which is clicked through the UI driver. The text is compared whole, so a
 * change in order, spacing or markup fails it. The page test is one sequence, where tiles made by
 * showing pictures are clicked and later hidden by an update without an exercise.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/GameObject.h"
#include "engine/TestEngine.h"
#include "engine/ui/UiDriver.h"
#include "screens/clinician/ExcDetailsPage.h"
#include "shell/ShellLook.h"

namespace OrvelConnect {
namespace {

// Marks each translated text, so the test sees which parts went through the phrase look-up.
std::string Tr(const std::string& key) { return "[" + key + "]"; }

TEST(ExcDetailsPage, ComposedTextWithHeadingsInTheirSize) {
  Exercise base;
  base.movement = "knee-flexion";
  base.side = "Left";
  base.devicePlacement = "thigh-and-shin";
  Instruction first;
  first.comment = "bend-slowly";
  Instruction second;
  second.comment = "unused";

  // The headings stand above the body text in a larger size.
  static_assert(ExcDetailsPage::HEADING_SIZE > ShellLook::BODY_TEXT);
  const std::string h = "<Size=" + std::to_string(ExcDetailsPage::HEADING_SIZE) + ">";
  const std::string movement = h + "[Movement:]</Size>\n[knee-flexion]";
  const std::string placement = "\n\n" + h + "[Device Placement:]</Size>\n[thigh-and-shin]";
  const std::string instruction = "\n\n" + h + "[Instruction:]</Size>\n[bend-slowly]";
  // Each row switches optional sections on or off; the expected order is movement, side,
  // instruction, placement, comment. The clinician's comment has no brackets, because it is
  // expected as typed and not looked up.
  const struct {
    const char* name;
    std::string side;
    bool instructions;
    std::string comment;
    std::string expected;
  } rows[] = {
      {"everything", "Left", true, "Ten a day",
       movement + "\n\n" + h + "[Side]:</Size> [Left]" + instruction + placement + "\n\n" + h +
           "[Clinician's Comment:]</Size>\nTen a day"},
      {"side Other: heading alone", "Other", true, "",
       movement + "\n\n" + h + "[Side]:</Size> " + instruction + placement},
      {"no instructions, empty comment", "Right", false, "",
       movement + "\n\n" + h + "[Side]:</Size> [Right]" + placement},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Exercise e = base;
    e.side = row.side;
    // Two instructions go in, but the expected text holds just the first one's comment. Without
    // the flag the list stays empty and the heading goes too.
    if (row.instructions) e.instructions = {first, second};
    Prescription p;
    p.comment = row.comment;
    EXPECT_EQ(ExcDetailsPage::ComposeText(e, p, Tr), row.expected);
  }
}

TEST(ExcDetailsPage, TilesZoomOnlyWithAPictureAndAMissingExerciseEmptiesThePage) {
  engine::TestEngine engine;
  ExcDetailsPage* page = ExcDetailsPage::Build(engine::GameObject::Create("ExcDetails"));
  auto wide = std::make_shared<engine::Texture2D>(300, 100);
  // A null picture still takes a tile, so tile 0 has nothing to zoom and tile 1 has the texture.
  page->ShowPictures({nullptr, wide});
  engine.RunFrames(1);
  ASSERT_EQ(page->imageItems.size(), 2u);
  ASSERT_TRUE(engine::UiDriver::Click(page->imageItems[0]->gameObject()));
  EXPECT_FALSE(page->zoomPopup->activeSelf());
  EXPECT_TRUE(page->imageItems[0]->spinner->activeSelf());
  ASSERT_TRUE(engine::UiDriver::Click(page->imageItems[1]->gameObject()));
  EXPECT_TRUE(page->zoomPopup->activeSelf());
  // 300 / 100 pixels gives 3, so the zoomed picture keeps its shape.
  EXPECT_FLOAT_EQ(page->zoomFitter->aspectRatio, 3.0f);
  ASSERT_NE(page->zoomImage->sprite, nullptr);
  EXPECT_EQ(page->zoomImage->sprite->texture, wide);

  page->text->text = "old";
  // The missing exercise clears the text even though a prescription is passed; the tiles stay in
  // the list but inactive.
  page->UpdateContent(Prescription{}, std::nullopt);
  EXPECT_EQ(page->text->text, "");
  for (ExcDetailsImageItem* tile : page->imageItems) EXPECT_FALSE(tile->gameObject()->activeSelf());
}

}  // namespace
}  // namespace OrvelConnect
