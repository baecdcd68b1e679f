// Pictures of the setup screens as the desktop front end draws them, in an offscreen window,
// into the test output: to look at, and checked for the main action's colour.
#ifdef ORVEL_SETUP_SHEET
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "SetupFixture.h"
#include "data/GameManager.h"
#include "engine/Settings.h"
#include "render/DesktopFrontEnd.h"
#include "screens/setup/CalibrationPopup.h"
#include "screens/setup/DeviceScript.h"
#include "screens/setup/PositionScript.h"
#include "shell/ShellLook.h"

namespace OrvelConnect::testing {
namespace {

class ScreenshotTest : public SetupTest {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    render::FrontEndOptions options;
    options.width = 1920;
    options.height = 1080;
    options.hidden = true;
    options.softwareRenderer = true;
    options.vsync = false;
    options.audio = false;
    frontEnd = std::make_unique<render::DesktopFrontEnd>(engine.engine());
    if (!frontEnd->Open(options)) GTEST_SKIP() << "no offscreen window";
    engine::Settings::SetInt(CalibrationPopup::SHOWN_KEY, 1);
    round = engine::GameObject::Create("Round")->AddComponent<GameManager>();
    engine.RunFrames(1);
    round->difficulty = "easy";
  }
  void TearDown() override { frontEnd.reset(); }

  // Writes the next frame; returns how much of it is in the accent colour (0..1).
  float Capture(const std::string& name) {
    const std::filesystem::path folder = std::filesystem::path(ORVEL_BINARY_DIR) / "test-output" / "setup";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / name).string();
    EXPECT_TRUE(frontEnd->CaptureNextFrame(path));
    engine.clock().Advance(1.0 / 60);
    frontEnd->Step();
    EXPECT_TRUE(frontEnd->lastCaptureSucceeded());
    auto shot = engine::Texture2D::FromFile(path);
    int accent = 0, samples = 0;
    for (int y = 0; y < shot->height(); y += 4)
      for (int x = 0; x < shot->width(); x += 4, ++samples) {
        const engine::Color c = shot->GetPixel(x, y);
        accent += std::fabs(c.r - ShellLook::ACCENT.r) < 0.04f &&
                  std::fabs(c.g - ShellLook::ACCENT.g) < 0.04f &&
                  std::fabs(c.b - ShellLook::ACCENT.b) < 0.04f;
      }
    return samples ? static_cast<float>(accent) / samples : 0.0f;
  }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      engine.clock().Advance(1.0 / 60);
      frontEnd->Step();
    }
  }

  std::unique_ptr<render::DesktopFrontEnd> frontEnd;
  GameManager* round = nullptr;
};

TEST_F(ScreenshotTest, DevicesAndPositionsScreens) {
  manager->setAutoConnect(false);
  for (const char* name : {"orvelSimA", "orvelSimB", "orvelSimC"}) manager->AddSimulatedDevice(name);
  manager->ConnectToDevice(manager->Devices()[0]);
  manager->ConnectToDevice(manager->Devices()[1]);
  navigation->NavigateAdditive("2DevicesScene");
  Frames(70);
  // The play button and the connect button of the free sensor.
  EXPECT_GT(Capture("devices-screen.png"), 0.01f);

  RobotMirror::instance()->SetExercise("2");
  engine::GameObject::Find("DevicesScreen")->GetComponent<DeviceScript>()->BackToMenu();
  Frames(70);
  navigation->NavigateAdditive("3PositionsScene");
  Frames(70);
  auto* screen = engine::GameObject::Find("PositionsScreen")->GetComponent<PositionScript>();
  screen->slider->value(0.3f);
  Frames(2);
  // The moving arm of the figure and its highlight.
  EXPECT_GT(Capture("positions-screen.png"), 0.001f);
}

}  // namespace
}  // namespace OrvelConnect::testing
#endif
