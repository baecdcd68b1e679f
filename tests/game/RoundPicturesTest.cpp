/*
 * Plays the game scene and checks what reaches the renderer. One test looks at the names of the
 * collected primitives; the other, built only with ORVEL_GAME_SCREENSHOTS, moves the limb by a
 * cosine until the round ends and writes PNG pictures on the way. The fixture asks for the scene,
 * but its objects appear only once frames run, so both tests step the engine before they check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "GameFixture.h"
#include "engine/SceneManager.h"
#include "engine/World.h"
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
    GameScene::Register();
    engine::SceneManager::LoadSceneAsync(GameScene::NAME);
  }
  // A repetition every 2.4 s, starting at the start position.
  void Move(double t) { links.position = static_cast<float>(-std::cos(t * 2.0 * 3.14159265 / 2.4)); }
};

TEST_F(RoundPicturesTest, ThePlayfieldIsDrawnWithEveryPart) {
  engine.RunFrames(2);
  std::set<std::string> drawn;
  for (const engine::WorldPrimitive& p : engine::World::Collect())
    if (p.source) drawn.insert(p.source->name);
  for (const char* part : {"SkyMesh", "StadiuMesh", "FieldMesh", "MiddlePole", "Ball", "ArrowPivot", "BallShadow",
                           "Head", "Body", "Gate", "GoalsText", "BallsText", "Boot"})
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
  // The cap of 3600 frames is 60 s of game time: a round that does not end fails the check below
  // instead of hanging the test.
  while (!GameController::gameIsFinished && frame < 60 * 60) {
    Move(t);
    // The capture is asked for before Step, which draws the frame it takes. The counter moves only
    // here, so frame 30 gives round-00.png and frame 150 gives round-01.png.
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
  // 90 frames are 1.5 s, enough for the game-over card, which appears about 1 s after the end.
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
#endif

}  // namespace
}  // namespace game_testing
