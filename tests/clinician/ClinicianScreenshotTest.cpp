// Pictures of each clinician scene, as the desktop front end draws them, written to
// test-output/clinician/ and checked at a few places for the app's look.
#ifdef ORVEL_CLINICIAN_SCREENSHOTS

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ClinicianStory.h"
#include "engine/ui/Texture2D.h"
#include "render/DesktopFrontEnd.h"
#include "render/Letterbox.h"
#include "screens/clinician/ClientList.h"
#include "screens/clinician/ClientListItem.h"
#include "screens/clinician/ClientRegister.h"
#include "shell/ShellLook.h"

namespace OrvelConnect {
namespace {

using engine::Color;
using testing::ClinicianStory;
using S = PrscUIController::States;

const auto* const sCloud = ::testing::AddGlobalTestEnvironment(new testing::CloudEnvironment);

constexpr int WIDTH = 1280, HEIGHT = 720;

struct Sample {
  const char* element;
  float fx, fy;
  Color expected;
};

bool Near(Color a, Color b) {
  const float tolerance = 8.0f / 255;
  return std::fabs(a.r - b.r) <= tolerance && std::fabs(a.g - b.g) <= tolerance && std::fabs(a.b - b.b) <= tolerance;
}

// Draws the current frame into test-output/clinician/<name>.png and checks the samples in it.
void Shoot(ClinicianStory& story, const std::string& name, std::initializer_list<Sample> samples) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  render::DesktopFrontEnd frontEnd(story.engine.engine());
  render::FrontEndOptions options;
  options.width = WIDTH;
  options.height = HEIGHT;
  options.hidden = true;
  options.softwareRenderer = true;
  options.vsync = false;
  options.audio = false;
  ASSERT_TRUE(frontEnd.Open(options));
  const std::filesystem::path folder = std::filesystem::path(ORVEL_BINARY_DIR) / "test-output" / "clinician";
  std::filesystem::create_directories(folder);
  const std::string path = (folder / (name + ".png")).string();
  for (int i = 0; i < 3; ++i) {
    story.engine.clock().Advance(1.0 / 60);
    frontEnd.Step();
  }
  ASSERT_TRUE(frontEnd.CaptureNextFrame(path));
  story.engine.clock().Advance(1.0 / 60);
  frontEnd.Step();
  ASSERT_TRUE(frontEnd.lastCaptureSucceeded()) << path;

  auto shot = engine::Texture2D::FromFile(path);
  ASSERT_NE(shot, nullptr) << path;
  const render::Letterbox box = render::Letterbox::For(WIDTH, HEIGHT);
  for (const Sample& s : samples) {
    engine::GameObject* object = engine::GameObject::Find(s.element);
    ASSERT_NE(object, nullptr) << s.element;
    const engine::Rect r = engine::RectTransform::Of(object)->WorldRect();
    const engine::Vector2 p = box.ToWindow(engine::Vector2{r.x + r.width * s.fx, r.y + r.height * s.fy});
    const Color got = shot->GetPixel(static_cast<int>(p.x), static_cast<int>(p.y));
    EXPECT_TRUE(Near(got, s.expected)) << name << ": " << s.element << " at " << s.fx << "," << s.fy;
  }
}

TEST(ClinicianScreenshotTest, EachSceneIsDrawnInTheAppsLook) {
  ClinicianStory story;
  ClinicianStory::Login()->emailInput->text("clara@clinic.example");
  story.engine.RunFrames(1);
  Shoot(story, "0LoginScene",
        {{"LoginScreen", 0.02f, 0.5f, ShellLook::GROUND},
         {"LoginCard", 0.04f, 0.3f, ShellLook::CARD},
         {"LoginButton", 0.04f, 0.5f, ShellLook::ACCENT},
         {"EmailInput", 0.97f, 0.5f, Color::white()}});

  ASSERT_TRUE(story.ClinicianOnHub("shots@clinic.example", "Cora"));
  story.Register("ann-shot", "Ann", "Shaw");
  story.Register("ben-shot", "Ben", "Hale");
  PrscUIController* hub = ClinicianStory::Hub();
  hub->SetState(S::SUGGESTED_GAMES);
  hub->SetState(S::CLIENT_LIST);
  story.engine.RunFrames(2);
  Shoot(story, "1PrescriptionsScene-clients",
        {{"PrescriptionsScreen", 0.5f, 0.98f, ShellLook::GROUND},
         {"ClientRow", 0.01f, 0.5f, ShellLook::CARD},
         {"LogoutButton", 0.05f, 0.5f, ShellLook::CARD}});

  hub->SetState(S::CLIENT_REGISTER);
  story.engine.RunFrames(1);
  hub->clientRegister->usernameInput->text("jdoe");
  hub->clientRegister->firstNameInput->text("John");
  hub->clientRegister->lastNameInput->text("Doe");
  for (int i = 0; i < 42; ++i) hub->clientRegister->OnAgeUp();
  story.engine.RunFrames(1);
  Shoot(story, "1PrescriptionsScene-register",
        {{"RegisterCard", 0.02f, 0.5f, ShellLook::CARD},
         {"RegisterButton", 0.04f, 0.5f, ShellLook::ACCENT},
         {"AgeValue", 0.05f, 0.5f, Color::white()}});

  story.account->SignOut();
  ASSERT_TRUE(story.Until([] { return ClinicianStory::Login() != nullptr; }));
  story.engine.RunFrames(2);
  ASSERT_TRUE(story.SignInThroughScreen("offline", ""));
  ASSERT_TRUE(story.UntilScene(TransitionManager::OFFLINE_DIFFICULTY_SCENE));
  Shoot(story, "1OfflineDifficultyScene",
        {{"OfflineDifficultyScreen", 0.02f, 0.5f, ShellLook::GROUND},
         {"EasyButton", 0.04f, 0.5f, ShellLook::ACCENT},
         {"HardButton", 0.96f, 0.5f, ShellLook::ACCENT},
         {"DevicesButton", 0.04f, 0.5f, ShellLook::CARD}});
}

}  // namespace
}  // namespace OrvelConnect

#endif  // ORVEL_CLINICIAN_SCREENSHOTS
