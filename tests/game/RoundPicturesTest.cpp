#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "engine/SceneManager.h"
#include "engine/World.h"
#include "engine/ui/Texture2D.h"
#include "game/GameScene.h"
#if ORVEL_GAME_SCREENSHOTS
#include "render/DesktopFrontEnd.h"
#endif

namespace game_testing {
namespace {

using engine::GameObject;

class RoundPicturesTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    links.pairsReady = true;
    // The same poles every run: a lucky streak earns extra balls and could outlast the frames.
    GameScene::poleSeed = 11;
    GameScene::Register();
    engine::SceneManager::LoadSceneAsync(GameScene::NAME);
  }
  void TearDown() override {
    GameScene::poleSeed.reset();
    GameTest::TearDown();
  }
  // A repetition every 2.4 s, starting at the start position.
  void Move(double t) { links.position = static_cast<float>(-std::cos(t * 2.0 * 3.14159265 / 2.4)); }
};

TEST_F(RoundPicturesTest, ThePlayfieldIsDrawnWithEveryPart) {
  engine.RunFrames(2);
  std::set<std::string> drawn;
  for (const engine::WorldPrimitive& p : engine::World::Collect())
    if (p.source) drawn.insert(p.source->name);
  for (const char* part :
       {"SkyMeshBand", "StadiuMeshBand", "FieldMeshBand", "Cloud", "MiddlePole", "Ball", "ArrowPivot",
        "BallShadow", "Head", "Body", "Gate", "GoalsText", "BallsText", "Boot"})
    EXPECT_TRUE(drawn.count(part)) << part;
}

#if ORVEL_GAME_SCREENSHOTS
TEST_F(RoundPicturesTest, ARoundPlayedByTheMovementAsPictures) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  render::DesktopFrontEnd frontEnd(engine.engine());
  render::FrontEndOptions options = render::FrontEndOptions::Offscreen(1280, 720);
  if (!frontEnd.Open(options)) GTEST_SKIP() << "no window";
  std::filesystem::path folder = std::filesystem::path(ORVEL_BINARY_DIR) / "test-output" / "game";
  std::filesystem::create_directories(folder);
  int shot = 0;
  double t = 0.0;
  // Pictures at moments worth seeing: the count-down, aiming, a ball in flight, game over.
  const std::set<int> frames{30, 150, 300, 330, 345, 360, 600, 900, 1200};
  int frame = 0;
  while (!GameController::gameIsFinished && frame < 60 * 60) {
    Move(t);
    if (frames.count(frame)) {
      char name[32];
      std::snprintf(name, sizeof name, "round-%02d.png", shot++);
      frontEnd.CaptureNextFrame((folder / name).string());
    }
    engine.clock().Advance(1.0 / 60);
    frontEnd.Step();
    t += 1.0 / 60;
    ++frame;
  }
  EXPECT_TRUE(GameController::gameIsFinished);
  for (int i = 0; i < 90; ++i) {
    engine.clock().Advance(1.0 / 60);
    frontEnd.Step();
  }
  frontEnd.CaptureNextFrame((folder / "round-game-over.png").string());
  engine.clock().Advance(1.0 / 60);
  frontEnd.Step();
  EXPECT_TRUE(frontEnd.lastCaptureSucceeded());
  EXPECT_TRUE(std::filesystem::exists(folder / "round-00.png"));
  EXPECT_EQ(links.stopped.size(), 1u);
}

// WCAG relative luminance of an sRGB colour.
double Luminance(engine::Color c) {
  auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

double Contrast(engine::Color a, engine::Color b) {
  double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of a text against what lies under it, measured on two frames drawn at the same
// moment: with the text, and with the text made invisible. The pixels that changed most are the
// glyphs' cores; their colour is set against the same pixels without the text.
std::optional<double> MeasuredContrast(const engine::Texture2D& with, const engine::Texture2D& without) {
  struct Pixel {
    float change;
    engine::Color text, ground;
  };
  std::vector<Pixel> changed;
  for (int y = 0; y < with.height(); ++y)
    for (int x = 0; x < with.width(); ++x) {
      engine::Color a = with.GetPixel(x, y), b = without.GetPixel(x, y);
      float change = std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b);
      if (change > 0.05f) changed.push_back({change, a, b});
    }
  if (changed.size() < 50) return std::nullopt;
  std::sort(changed.begin(), changed.end(),
            [](const Pixel& a, const Pixel& b) { return a.change > b.change; });
  // The glyphs' cores: the quarter of the changed pixels that changed most; the worst of them
  // counts.
  double worst = 1e9;
  std::size_t cores = std::max<std::size_t>(20, changed.size() / 4);
  for (std::size_t i = 0; i < cores && i < changed.size(); ++i)
    worst = std::min(worst, Contrast(changed[i].text, changed[i].ground));
  return worst;
}

// Every number of the game (the scores in the sky, the count-down) reads at 4.5 : 1 or better
// over every sky and every ground, measured on the drawn frames.
TEST_F(GameTest, TheNumbersReadOverEverySkyAndGround) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  links.pairsReady = true;
  GameScene::Register();
  render::DesktopFrontEnd frontEnd(engine.engine());
  if (!frontEnd.Open(render::FrontEndOptions::Offscreen(640, 360))) GTEST_SKIP() << "no window";
  std::filesystem::path folder = engine.folder();
  auto capture = [&](const std::string& name) {
    std::string path = (folder / (name + ".png")).string();
    frontEnd.CaptureNextFrame(path);
    frontEnd.Step();  // the same moment again: the clock does not move
    EXPECT_TRUE(frontEnd.lastCaptureSucceeded()) << name;
    return engine::Texture2D::FromFile(path);
  };
  int measured = 0;
  for (std::size_t sky = 0; sky < GameScene::Skys().size(); ++sky)
    for (std::size_t ground = 0; ground < GameScene::Grounds().size(); ++ground) {
      links.synced = {{"selectedSky", static_cast<int>(sky)}, {"selectedGround", static_cast<int>(ground)}};
      OrvelConnect::PlayerPrefs::ReplaceMap(
          {{"selectedSky", std::to_string(sky)}, {"selectedGround", std::to_string(ground)}});
      engine::SceneManager::LoadSceneAsync(GameScene::NAME);
      // Past the first fixed step of the count-down: "3" at full strength.
      for (int i = 0; i < 3; ++i) {
        engine.clock().Advance(1.0 / 60);
        frontEnd.Step();
      }
      auto* input = GameObject::Find("UserInputManager")->GetComponent<UserInputManager>();
      auto* gc = GameObject::FindWithTag("GameController")->GetComponent<GameController>();
      ASSERT_EQ(input->StartText->text, "3");
      ASSERT_GT(input->StartText->color.a, 0.9f);
      std::string theme = "sky" + std::to_string(sky) + "-ground" + std::to_string(ground);
      struct Subject {
        const char* name;
        std::function<void(float)> alpha;
      };
      const std::vector<Subject> subjects{
          {"count-down", [&](float a) { input->StartText->color.a = a; }},
          {"goals", [&](float a) { gc->hudPlayerGoals->color.a = a; }},
          {"balls", [&](float a) { gc->hudPlayerAvailableBalls->color.a = a; }},
      };
      for (const Subject& subject : subjects) {
        auto with = capture(theme + "-" + subject.name + "-with");
        subject.alpha(0.0f);
        auto without = capture(theme + "-" + subject.name + "-without");
        subject.alpha(1.0f);
        std::optional<double> contrast = MeasuredContrast(*with, *without);
        ASSERT_TRUE(contrast) << theme << " " << subject.name << ": the text drew nothing";
        EXPECT_GE(*contrast, 4.5) << theme << " " << subject.name;
        ++measured;
      }
    }
  EXPECT_EQ(measured, 27);
}
#endif

}  // namespace
}  // namespace game_testing
