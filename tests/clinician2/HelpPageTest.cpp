/*
 * Checks the help page's drawn step pictures pixel by pixel, then opens and closes the page on a
 * built screen. Pictures are judged by coverage, a required colour and soft edges, so the artwork
 * can change without new reference images. For the second part the engine, the asset folder and
 * the translation manager are set up in that order before the page is built.
 */
#include "screens/clinician/HelpPage.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/GameObject.h"
#include "engine/TestEngine.h"
#include "screens/setup/SetupWidgets.h"
#include "shell/ShellLook.h"
#include "shell/TranslationManager.h"
#ifdef ORVEL_CLINICIAN2_SCREENSHOTS
#include "support/ScreenShot.h"
#endif

namespace OrvelConnect {
namespace {

// The share of a picture's pixels that are drawn, and whether some of them are in `colour`.
struct Drawn {
  float share = 0;
  bool hasColour = false;
};
// Counts pixels with an alpha of at least 0.5, so faint edge pixels add neither to the share nor
// to the colour match. The picture must have a non-zero area, as the share divides by it.
Drawn Look(const engine::Texture2D& picture, engine::Color colour) {
  int drawn = 0;
  Drawn result;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const engine::Color c = picture.GetPixel(x, y);
      if (c.a < 0.5f) continue;
      ++drawn;
      // The tolerance of 0.02 per channel, about 5 of 255 steps, leaves room for rounding.
      if (std::fabs(c.r - colour.r) < 0.02f && std::fabs(c.g - colour.g) < 0.02f &&
          std::fabs(c.b - colour.b) < 0.02f)
        result.hasColour = true;
    }
  }
  result.share = static_cast<float>(drawn) / static_cast<float>(picture.width() * picture.height());
  return result;
}

TEST(HelpPageTest, EachStepHasItsOwnPictureDrawnAtTheSizeShown) {
  struct Case {
    int step;
    engine::Color colour;  // a colour the picture must show
  };
  const Case cases[] = {{0, ShellLook::ACCENT}, {1, ShellLook::INK}, {2, ShellLook::ACCENT}};
  std::vector<std::string> names;
  for (const Case& c : cases) {
    auto picture = HelpPage::StepPicture(c.step);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(HelpPage::PICTURE_WIDTH, picture->width());
    EXPECT_EQ(HelpPage::PICTURE_HEIGHT, picture->height());
    const Drawn drawn = Look(*picture, c.colour);
    // Something to see, on a clear ground: neither empty nor a filled box.
    EXPECT_GT(drawn.share, 0.05f) << c.step;
    EXPECT_LT(drawn.share, 0.6f) << c.step;
    EXPECT_TRUE(drawn.hasColour) << c.step;
    // Smooth edges: some pixels are partly covered.
    bool soft = false;
    // Both loop conditions test the flag, so the search ends at the first pixel with an alpha
    // between 0.1 and 0.9.
    for (int y = 0; y < picture->height() && !soft; ++y)
      for (int x = 0; x < picture->width() && !soft; ++x)
        soft = picture->GetPixel(x, y).a > 0.1f && picture->GetPixel(x, y).a < 0.9f;
    EXPECT_TRUE(soft) << c.step;
    names.push_back(picture->name);
  }
  // The names were collected in step order, so this also catches two steps that share a name or
  // have changed places.
  EXPECT_EQ((std::vector<std::string>{"help-sensors", "help-positions", "help-play"}), names);
}

TEST(HelpPageTest, OpensOverTheScreenAndCloses) {
  engine::TestEngine engine;
  TranslationManager::SetAssetFolder(std::string(ORVEL_SOURCE_DIR) + "/assets");
  TranslationManager::Create();
  engine.RunFrames(1);
  engine::GameObject* screen = SetupWidgets::Screen("HelpScreen");
  HelpPage* help = HelpPage::Build(screen);
  EXPECT_FALSE(help->IsOpen());
  help->Open(VideoParts::LOGIN);
  engine.RunFrames(1);
  EXPECT_TRUE(help->IsOpen());
  // No account manager, so no help video: no video button.
  EXPECT_FALSE(help->videoBtn->gameObject()->activeSelf());
  // The page has to be the last child of the screen, behind which no sibling added earlier can
  // hide it.
  EXPECT_EQ(help->gameObject(), screen->children().back()) << "over everything on the screen";
#ifdef ORVEL_CLINICIAN2_SCREENSHOTS
  orveltest::ShootScreen(engine, "clinician2", "help-page",
                         {{"HelpPicture0", 0.35f, 0.38f, ShellLook::ACCENT},
                          {"HelpCloseButton", 0.04f, 0.5f, ShellLook::ACCENT}});
#endif
  help->Close();
  EXPECT_FALSE(help->IsOpen());
  // The folder is set on the class, not on an object, so it is put back for tests that run later
  // in the same process.
  TranslationManager::SetAssetFolder("");
}

}  // namespace
}  // namespace OrvelConnect
