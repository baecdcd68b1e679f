// Pictures of the prescription pages as the desktop front end draws them, written to
// test-output/clinician2/ and checked at a few places.
#ifdef ORVEL_CLINICIAN2_SCREENSHOTS

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/GameObject.h"
#include "engine/TestEngine.h"
#include "engine/ui/Texture2D.h"
#include "render/DesktopFrontEnd.h"
#include "render/Letterbox.h"
#include "screens/clinician/ExcDetailsPage.h"
#include "screens/clinician/PrscViewPage.h"
#include "screens/clinician/SelectJointPage.h"
#include "screens/clinician/SetGoalPage.h"
#include "screens/setup/SetupWidgets.h"
#include "shell/ShellLook.h"
#include "shell/TranslationManager.h"

namespace OrvelConnect {
namespace {

using engine::Color;
constexpr int WIDTH = 1280, HEIGHT = 720;

struct Sample {
  const char* element;
  float fx, fy;
  Color expected;
};

bool Near(Color a, Color b) {
  const float tolerance = 10.0f / 255;
  return std::fabs(a.r - b.r) <= tolerance && std::fabs(a.g - b.g) <= tolerance && std::fabs(a.b - b.b) <= tolerance;
}

void Shoot(engine::TestEngine& engine, const std::string& name, std::initializer_list<Sample> samples) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  render::DesktopFrontEnd frontEnd(engine.engine());
  render::FrontEndOptions options;
  options.width = WIDTH;
  options.height = HEIGHT;
  options.hidden = true;
  options.softwareRenderer = true;
  options.vsync = false;
  options.audio = false;
  ASSERT_TRUE(frontEnd.Open(options));
  const std::filesystem::path folder = std::filesystem::path(ORVEL_BINARY_DIR) / "test-output" / "clinician2";
  std::filesystem::create_directories(folder);
  const std::string path = (folder / (name + ".png")).string();
  for (int i = 0; i < 3; ++i) {
    engine.clock().Advance(1.0 / 60);
    frontEnd.Step();
  }
  ASSERT_TRUE(frontEnd.CaptureNextFrame(path));
  engine.clock().Advance(1.0 / 60);
  frontEnd.Step();
  ASSERT_TRUE(frontEnd.lastCaptureSucceeded()) << path;
  auto shot = engine::Texture2D::FromFile(path);
  const render::Letterbox box = render::Letterbox::For(WIDTH, HEIGHT);
  for (const Sample& s : samples) {
    engine::GameObject* object = engine::GameObject::Find(s.element);
    ASSERT_NE(object, nullptr) << s.element;
    const engine::Rect r = engine::RectTransform::Of(object)->WorldRect();
    const engine::Vector2 p = box.ToWindow(engine::Vector2{r.x + r.width * s.fx, r.y + r.height * s.fy});
    const Color got = shot->GetPixel(static_cast<int>(p.x), static_cast<int>(p.y));
    EXPECT_TRUE(Near(got, s.expected)) << name << ": " << s.element << " at " << s.fx << "," << s.fy << " got "
                                       << got.r * 255 << "," << got.g * 255 << "," << got.b * 255;
  }
}

// The phrases of the app, so that labels show their texts.
void Phrases(engine::TestEngine& engine) {
  TranslationManager::SetAssetFolder(std::string(ORVEL_SOURCE_DIR) + "/assets");
  TranslationManager::Create();
  engine.RunFrames(1);
}

engine::GameObject* Page(const char* name) {
  engine::GameObject* screen = SetupWidgets::Screen(std::string(name) + "Screen");
  engine::GameObject* page = SetupWidgets::Element(name, {210, 110, 1500, 860}, screen);
  SetupWidgets::Card(page);
  return page;
}

TEST(PageScreenshotTest, ViewWithPieAndTrophies) {
  engine::TestEngine engine;
  Phrases(engine);
  PrscViewPage* view = PrscViewPage::Build(Page("PrscView"));
  const DateTime monday{2026, 12, 21, 10, 0, 0, 0};
  Prescription p;
  p.repsGoal = 0;
  p.dailyGoal = 10;
  p.personalGoal = "Knee bends";
  p.dailyActivity[monday.DayKey()] = 90;
  p.dailyActivity[monday.AddDays(-1).DayKey()] = 600;
  view->UpdatePrsc(p, monday);
  Shoot(engine, "prsc-view",
        {{"pieChartFillImage", 0.56f, 0.06f, ShellLook::ACCENT},
         {"pieChartFillImage", 0.06f, 0.5f, Color::FromRgba32(206, 214, 212)},
         {"todayTrophy", 0.5f, 0.32f, Color::FromRgba32(232, 178, 42)},
         {"streakTrophy0", 0.5f, 0.32f, Color::FromRgba32(232, 178, 42)}});
  TranslationManager::SetAssetFolder("");
}

TEST(PageScreenshotTest, CreationPagesAndDetails) {
  const struct {
    const char* name;
    std::function<void(engine::GameObject*)> build;
  } pages[] = {
      {"select-joint", [](engine::GameObject* page) { SelectJointPage::Build(page)->OnSelectJoint(Joints::Knee, Sides::Left); }},
      {"set-goal", [](engine::GameObject* page) { SetGoalPage::Build(page); }},
      {"exc-details",
       [](engine::GameObject* page) {
         Exercise e;
         e.movement = "Knee flexion";
         e.side = "Left";
         e.devicePlacement = "Thigh and shin";
         Prescription p;
         p.comment = "Slowly, ten times.";
         ExcDetailsPage::Build(page)->UpdateContent(p, e);
       }},
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(page.name);
    engine::TestEngine engine;
    Phrases(engine);
    page.build(Page(page.name));
    Shoot(engine, page.name, {{page.name, 0.99f, 0.5f, ShellLook::CARD}});
  }
  TranslationManager::SetAssetFolder("");
}

}  // namespace
}  // namespace OrvelConnect

#endif
