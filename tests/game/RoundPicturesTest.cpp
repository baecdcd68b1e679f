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
#include "game/GameMenuScene.h"
#include "game/GameScene.h"
#include "game/MenuController.h"
#include "screens/setup/RobotMirror.h"
#include "shell/TranslationManager.h"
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
       {"SkyMeshBand", "StadiuMeshBand", "FieldMeshBand", "Cloud", "MiddlePole", "Ball", "Arrow",
        "BallShadow", "Head", "Body", "Gate", "GoalsText", "BallsText", "Boot", "PoleShadow", "Fan", "Board"})
    EXPECT_TRUE(drawn.count(part)) << part;
}

// The drawn pictures of every pole layout lie over the bodies the ball meets: each box's picture
// has the box's centre and size (the net with its rim reaches 0.1 beyond the gate on each side),
// and the post's shadow lies on the ground wherever the pole stands.
TEST_F(GameTest, EveryPoleLayoutIsDrawnOverItsBodies) {
  const engine::Vector2 standsAt[] = {{0.0f, -1.0f}, {1.5f, 2.0f}, {-2.5f, 3.0f}};
  for (int layout = 0; layout < 3; ++layout) {
    GameObject* pole = Playfield::PoleTemplate(layout)();
    const engine::Vector2 at = standsAt[layout];
    pole->transform.position = {at.x, at.y, Playfield::POLE_Z};
    engine.RunFrames(1);
    const std::vector<engine::WorldPrimitive> drawn = engine::World::Collect();
    auto pictureOf = [&drawn](const GameObject* part) -> const engine::WorldPrimitive* {
      for (const engine::WorldPrimitive& p : drawn)
        if (p.source == part && p.kind == engine::WorldPrimitive::Kind::Quad) return &p;
      return nullptr;
    };
    int boxes = 0;
    for (const PolePart& part : Playfield::Layout(layout)) {
      const GameObject* body = nullptr;
      for (const GameObject* child : pole->children())
        if (const Collider* c = child->GetComponent<Collider>();
            c && std::fabs(child->transform.position.x - part.centre.x) < 1e-5f &&
            std::fabs(child->transform.position.y - part.centre.y) < 1e-5f)
          body = child;
      ASSERT_NE(body, nullptr) << layout;
      const engine::WorldPrimitive* picture = pictureOf(body);
      ASSERT_NE(picture, nullptr) << layout << " " << body->name;
      ASSERT_EQ(picture->points.size(), 4u);
      // Corners: bottom left, bottom right, top right, top left.
      const engine::Vector2 low = picture->points[0], high = picture->points[2];
      const float width = part.isGate ? part.size.x + 0.2f : part.size.x;
      EXPECT_NEAR(high.x - low.x, width, 1e-4f) << layout << " " << body->name;
      EXPECT_NEAR((low.x + high.x) / 2, at.x + part.centre.x, 1e-4f) << layout << " " << body->name;
      EXPECT_NEAR((low.y + high.y) / 2, at.y + part.centre.y, 1e-4f) << layout << " " << body->name;
      if (!part.isGate) {
        EXPECT_NEAR(high.y - low.y, part.size.y, 1e-4f) << layout << " " << body->name;
      }
      ++boxes;
    }
    EXPECT_EQ(boxes, 4);
    const engine::WorldPrimitive* shadow = pictureOf(pole->FindChild("PoleShadow"));
    ASSERT_NE(shadow, nullptr);
    EXPECT_NEAR((shadow->points[0].y + shadow->points[2].y) / 2, Playfield::GROUND_TOP, 1e-4f) << layout;
    GameObject::Destroy(pole);
    engine.RunFrames(1);
  }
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

// The screen point of a world point in a frame of this size.
engine::Vector2 OnScreen(engine::Vector2 world, int width, int height) {
  engine::Vector2 v = engine::Camera::main()->WorldToViewportPoint({world.x, world.y, 0.0f});
  return {v.x * static_cast<float>(width), (1.0f - v.y) * static_cast<float>(height)};
}

// The game in every sky and every ground at two window sizes, as pictures to look at
// (test-output/game/themes). In each, the drawn post and the middle pole show at their bodies'
// places, and the moving figure stands in its corner.
TEST_F(GameTest, EveryThemeIsDrawnAtTwoWindowSizes) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  links.pairsReady = true;
  links.mirrorHasExercise = true;
  links.mirrorEnabled = true;
  OrvelConnect::RobotMirror::instance()->SetExercise("1");
  GameScene::poleSeed = 5;
  GameScene::Register();
  std::filesystem::path folder = std::filesystem::path(ORVEL_BINARY_DIR) / "test-output" / "game" / "themes";
  std::filesystem::create_directories(folder);
  const std::pair<int, int> sizes[] = {{1920, 1080}, {1280, 720}};
  std::size_t shift = 0;
  for (auto [width, height] : sizes) {
    ++shift;
    render::DesktopFrontEnd frontEnd(engine.engine());
    if (!frontEnd.Open(render::FrontEndOptions::Offscreen(width, height))) GTEST_SKIP() << "no window";
    // Each sky with a different ground: every sky and every ground at both sizes.
    for (std::size_t sky = 0; sky < GameScene::Skys().size(); ++sky) {
      const std::size_t ground = (sky + shift) % GameScene::Grounds().size();
      links.synced = {{"selectedSky", static_cast<int>(sky)}, {"selectedGround", static_cast<int>(ground)}};
      OrvelConnect::PlayerPrefs::ReplaceMap(
          {{"selectedSky", std::to_string(sky)}, {"selectedGround", std::to_string(ground)}});
      engine::SceneManager::LoadSceneAsync(GameScene::NAME);
      // Into the count-down, the first pole standing and the figure's arm half raised.
      links.position = 0.5f;
      for (int i = 0; i < 3; ++i) {
        engine.clock().Advance(1.0 / 60);
        frontEnd.Step();
      }
      const std::string name = std::to_string(width) + "x" + std::to_string(height) + "-sky" +
                               std::to_string(sky) + "-ground" + std::to_string(ground);
      const std::string path = (folder / (name + ".png")).string();
      frontEnd.CaptureNextFrame(path);
      frontEnd.Step();
      ASSERT_TRUE(frontEnd.lastCaptureSucceeded()) << name;
      auto frame = engine::Texture2D::FromFile(path);
      ASSERT_EQ(frame->width(), width);
      GameObject* pole = GameObject::FindWithTag("Pole");
      ASSERT_NE(pole, nullptr) << name;
      const PolePart post = Playfield::Layout(pole->GetComponent<PoleInfo>()->layout).back();
      const engine::Vector3 base = pole->transform.position;
      // The post's lit middle, just above the ground: pale grey, whatever lies behind.
      engine::Vector2 p = OnScreen({base.x + post.centre.x, Playfield::GROUND_TOP + 0.3f}, width, height);
      engine::Color c = frame->GetPixel(static_cast<int>(p.x), static_cast<int>(p.y));
      EXPECT_GT(c.r, 0.7f) << name;
      EXPECT_LT(std::fabs(c.r - c.b), 0.12f) << name;
      // The middle pole: warm yellow.
      p = OnScreen({Playfield::MIDDLE_POLE_CENTRE.x - 0.05f, Playfield::MIDDLE_POLE_CENTRE.y + 0.3f}, width,
                   height);
      c = frame->GetPixel(static_cast<int>(p.x), static_cast<int>(p.y));
      EXPECT_GT(c.r, 0.85f) << name;
      EXPECT_LT(c.b, 0.5f) << name;
      // The figure's shirt in its corner's card.
      int shirt = 0;
      const float scale = static_cast<float>(height) / 1080.0f;
      for (int y = static_cast<int>(152 * scale); y < static_cast<int>(452 * scale); y += 2)
        for (int x = static_cast<int>(40 * scale); x < static_cast<int>(340 * scale); x += 2) {
          engine::Color q = frame->GetPixel(x, y);
          shirt += q.b > 0.7f && q.r < 0.35f ? 1 : 0;
        }
      EXPECT_GT(shirt, 20) << name;
    }
  }
  GameScene::poleSeed.reset();
}

// The game's states at 1920 x 1080 as pictures (test-output/game/state-*.png), in English, with
// the moving figure shown: the count-down, play, the pause card and the game-over card. The
// count-down's disc is dark under a white digit; each of the pause card's buttons shows its
// picture.
TEST_F(RoundPicturesTest, TheGameStatesAsPicturesAtFullSize) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  OrvelConnect::TranslationManager::Create();
  links.mirrorHasExercise = true;
  links.mirrorEnabled = true;
  OrvelConnect::RobotMirror::instance()->SetExercise("1");
  engine::SceneManager::LoadSceneAsync(GameScene::NAME);
  render::DesktopFrontEnd frontEnd(engine.engine());
  if (!frontEnd.Open(render::FrontEndOptions::Offscreen(1920, 1080))) GTEST_SKIP() << "no window";
  std::filesystem::path folder = std::filesystem::path(ORVEL_BINARY_DIR) / "test-output" / "game";
  std::filesystem::create_directories(folder);
  double t = 0.0;
  auto run = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      Move(t);
      engine.clock().Advance(1.0 / 60);
      frontEnd.Step();
      t += 1.0 / 60;
    }
  };
  auto capture = [&](const std::string& name) {
    const std::string path = (folder / ("state-" + name + ".png")).string();
    frontEnd.CaptureNextFrame(path);
    frontEnd.Step();
    EXPECT_TRUE(frontEnd.lastCaptureSucceeded()) << name;
    return engine::Texture2D::FromFile(path);
  };
  auto inkIn = [](const engine::Texture2D& frame, int x0, int y0, int x1, int y1) {
    int ink = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        engine::Color c = frame.GetPixel(x, y);
        ink += c.r < 0.2f && c.g < 0.2f && c.b < 0.22f ? 1 : 0;
      }
    return ink;
  };
  run(40);
  auto countDown = capture("count-down");
  // The disc spans 810..1110 x 290..590: dark around the digit, the digit white at the middle.
  EXPECT_GT(inkIn(*countDown, 860, 340, 1060, 540), 15000);
  run(240);
  capture("playing");
  auto* input = GameObject::Find("UserInputManager")->GetComponent<UserInputManager>();
  input->OnClickPause();
  run(2);
  auto paused = capture("paused");
  // The card at (610, 196); its buttons' pictures at x 706..762, centred on each button.
  for (int centre : {196 + 222 + 56, 196 + 362 + 48, 196 + 482 + 48, 196 + 602 + 48})
    EXPECT_GT(inkIn(*paused, 706, centre - 28, 762, centre + 28), 150) << "the button at " << centre;
  input->OnClickResume();
  run(30);
  GameController::playerCurrentBalls = 0;
  run(90);
  capture("game-over");
}

// The menu's page of choices as a picture (test-output/game/menu-choices.png): the avatar, the
// ground and the sky shown by their drawn pictures; the day sky's picture has its pale sun.
TEST_F(GameTest, TheMenusChoicesAreDrawnPictures) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  GameMenuScene::Register();
  render::DesktopFrontEnd frontEnd(engine.engine());
  if (!frontEnd.Open(render::FrontEndOptions::Offscreen(1920, 1080))) GTEST_SKIP() << "no window";
  engine::SceneManager::LoadSceneAsync(GameMenuScene::NAME);
  engine.clock().Advance(1.0 / 60);
  frontEnd.Step();
  GameObject::Find("MenuController")->GetComponent<MenuController>()->OnClickGoToOptionBtn();
  for (int i = 0; i < 3; ++i) {
    engine.clock().Advance(1.0 / 60);
    frontEnd.Step();
  }
  std::filesystem::path folder = std::filesystem::path(ORVEL_BINARY_DIR) / "test-output" / "game";
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "menu-choices.png").string();
  frontEnd.CaptureNextFrame(path);
  frontEnd.Step();
  ASSERT_TRUE(frontEnd.lastCaptureSucceeded());
  auto frame = engine::Texture2D::FromFile(path);
  // The sky's picture: its frame at (760, 780), 400 x 200; the sun sits in its upper right.
  int sun = 0;
  for (int y = 790; y < 980; ++y)
    for (int x = 860; x < 1060; ++x) {
      engine::Color c = frame->GetPixel(x, y);
      sun += c.r > 0.95f && c.g > 0.9f && c.b > 0.6f && c.b < 0.8f ? 1 : 0;
    }
  EXPECT_GT(sun, 100);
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
