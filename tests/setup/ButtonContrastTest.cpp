// The buttons of the setup screens (devices, positions with its calibration note, the choice of
// players, the dialogs over them) can be read: every label keeps 4.5 : 1 and every picture 3 : 1 against the
// button's body, as the front end draws it normally, under the pointer and while pressed. With the desktop
// front end each screen's picture is written to test-output/setup/ as well.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SetupFixture.h"
#include "data/GameManager.h"
#include "engine/Settings.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiDriver.h"
#include "screens/setup/CalibrationPopup.h"
#include "shell/AlertBoxManager.h"
#include "shell/ShellLook.h"
#include "support/Contrast.h"
#ifdef ORVEL_SETUP_SHEET
#include "support/ScreenShot.h"
#endif

namespace OrvelConnect::testing {
namespace {

struct Checked {
  int buttons = 0;
  int accentButtons = 0;
  int labels = 0;
};

void Collect(engine::GameObject* object, std::vector<engine::GameObject*>& out) {
  if (!object->activeInHierarchy()) return;
  out.push_back(object);
  for (engine::GameObject* child : object->children()) Collect(child, out);
}

// Every shown button under `root` that can be pressed: its labels and pictures against its body
// in each state the front end tints it with. Buttons that cannot be pressed are drawn pale on
// purpose and are left out.
Checked ExpectReadableButtons(engine::GameObject* root) {
  Checked checked;
  std::vector<engine::GameObject*> shown;
  Collect(root, shown);
  for (engine::GameObject* object : shown) {
    auto* button = object->GetComponent<engine::Button>();
    if (!button || !button->enabled() || !button->IsInteractable()) continue;
    const engine::Image* body = orveltest::PictureBehind(object);
    EXPECT_NE(body, nullptr) << object->name;
    if (!body) continue;
    ++checked.buttons;
    checked.accentButtons += body->color == ShellLook::ACCENT;
    std::vector<engine::GameObject*> inside;
    Collect(object, inside);
    for (engine::GameObject* part : inside) {
      if (part == object || orveltest::PictureBehind(part->parent()) != body) continue;
      const auto* text = part->GetComponent<engine::Text>();
      const bool label = text && text->enabled() && !text->PlainText().empty();
      const auto* picture = part->GetComponent<engine::Image>();
      const bool icon =
          !label && picture && picture->enabled() && picture->sprite && picture->color.a >= 0.9f;
      if (!label && !icon) continue;
      checked.labels += label;
      const engine::Color ink = label ? text->color : picture->color;
      const double least = label ? orveltest::LEAST_TEXT_CONTRAST : orveltest::LEAST_PICTURE_CONTRAST;
      for (const engine::Color tint :
           {button->colors.normalColor, button->colors.highlightedColor, button->colors.pressedColor}) {
        // The state tints the button's body only; its label and pictures keep their colours.
        const engine::Color ground = orveltest::Tinted(body->color, tint);
        EXPECT_GE(orveltest::Contrast(ink, ground), least)
            << object->name << " / " << part->name
            << (label ? " \"" + text->PlainText() + "\"" : std::string(" (picture)")) << " on "
            << ground.r * 255 << "," << ground.g * 255 << "," << ground.b * 255;
      }
    }
  }
  return checked;
}

class ButtonContrastTest : public SetupTest {
 protected:
  void SetUp() override {
    round = engine::GameObject::Create("Round")->AddComponent<GameManager>();
    engine.RunFrames(1);
    round->difficulty = "easy";
  }

  // Checks the screen's buttons, then takes its picture with a few samples of the accent bodies.
  Checked Check(const char* screen, const std::string& picture, std::vector<const char*> accentBodies = {}) {
    engine.RunFrames(6);
    engine::GameObject* root = Object(screen);
    if (!root) return {};
    SCOPED_TRACE(picture);
    const Checked checked = ExpectReadableButtons(root);
#ifdef ORVEL_SETUP_SHEET
    // Near the left edge, halfway down: the body, clear of the rounded corner and the label.
    std::vector<orveltest::PixelSample> samples;
    for (const char* name : accentBodies) samples.push_back({name, 0.03f, 0.5f, ShellLook::ACCENT});
    orveltest::ShootScreen(engine, "setup", "contrast-" + picture, samples);
#else
    (void)accentBodies;
#endif
    return checked;
  }

  GameManager* round = nullptr;
};

TEST_F(ButtonContrastTest, DevicesScreenWithAFreeAndAConnectedSensor) {
  manager->setAutoConnect(false);
  for (const char* name : {"orvelSimA", "orvelSimB", "orvelSimC"}) manager->AddSimulatedDevice(name);
  manager->ConnectToDevice(manager->Devices()[0]);
  Open("2DevicesScene", true);
  // (Every row's button has the same name, so the picture is not sampled.)
  const Checked checked = Check("DevicesScreen", "devices");
  // The connect buttons of the free sensors are main actions, with their label and picture.
  EXPECT_GE(checked.accentButtons, 2);
  EXPECT_GE(checked.labels, checked.buttons);
}

// Two players, one with both sensors, one with one, and two sensors of no player on their panel.
TEST_F(ButtonContrastTest, DevicesScreenWithTwoPlayers) {
  manager->setAutoConnect(false);
  manager->AddPlayer();
  for (const char* name : {"orvelSimA", "orvelSimB", "orvelSimC", "orvelSimD", "orvelSimE"})
    manager->AddSimulatedDevice(name);
  for (int i = 0; i < 3; ++i) manager->ConnectToDevice(manager->Devices()[static_cast<std::size_t>(i)]);
  Open("2DevicesScene", true);
  const Checked checked = Check("DevicesScreen", "devices-two-players");
  EXPECT_GE(checked.buttons, 5);
}

// A player without a sensor yet: its panel says what to do, readable on the panel (the
// picture's texts are measured), and one sensor of no player waits beside it.
TEST_F(ButtonContrastTest, DevicesScreenWithAPlayerWithoutSensors) {
  manager->setAutoConnect(false);
  manager->AddSimulatedDevice("orvelSimA");
  Open("2DevicesScene", true);
  const Checked checked = Check("DevicesScreen", "devices-empty-player");
  EXPECT_GE(checked.accentButtons, 1);
  engine::GameObject* hint = Object("NoSensorHint");
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->activeInHierarchy());
  const auto* text = hint->GetComponentInChildren<engine::Text>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->PlainText(), "No sensor yet — switch one on");
}

TEST_F(ButtonContrastTest, PositionsScreenAndItsCalibrationNote) {
  ConnectPlayers();
  engine::Settings::DeleteKey(CalibrationPopup::SHOWN_KEY);
  Open("3PositionsScene", true);
  // The note first, with its count-down on the skip button.
  Checked checked = Check("CalibrationPopup", "calibration-note", {"SkipButton"});
  EXPECT_EQ(1, checked.accentButtons);
  EXPECT_EQ(2, checked.labels);
  ASSERT_TRUE(engine::UiDriver::Click(Object("SkipButton")));
  // Both positions set, so play is the main action.
  SetPositions(0);
  checked = Check("PositionsScreen", "positions", {"PlayButton"});
  EXPECT_EQ(1, checked.accentButtons);
  EXPECT_GE(checked.buttons, 4);
}

TEST_F(ButtonContrastTest, ChoiceOfPlayers) {
  Open("4MultiPlayerScene", true);
  const Checked checked = Check("MultiplayerScreen", "multiplayer", {"OnePlayerButton", "TwoPlayersButton"});
  EXPECT_EQ(2, checked.accentButtons);
  EXPECT_EQ(3, checked.buttons);
}

// The dialogs the setup screens raise: a question, the warning with its own buttons, the update.
TEST_F(ButtonContrastTest, AlertsOverTheSetupScreens) {
  Open("2DevicesScene", true);
  AlertBoxManager* alerts = AlertBoxManager::Instance;
  ASSERT_NE(alerts, nullptr);
  alerts->CreateAlertBox(
      "Disconnect the sensor?", [] {}, [] {}, false);
  alerts->CreateAlertBox("Bluetooth is off.", {{"Cancel", [] {}}, {"Exit", [] {}}}, true);
  alerts->ShowUpdateDialogue("https://example.org/orvel");
  const Checked checked = Check(alerts->gameObject()->name.c_str(), "alerts", {"UpdateButton"});
  // Yes, the two own buttons and update in the accent; no in the quiet colour.
  EXPECT_EQ(4, checked.accentButtons);
  EXPECT_EQ(5, checked.buttons);
  EXPECT_EQ(5, checked.labels);
}

}  // namespace
}  // namespace OrvelConnect::testing
