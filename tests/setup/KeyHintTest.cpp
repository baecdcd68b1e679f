/*
 * Checks the line that names the usable keys on the devices and positions screens under three
 * setups: with simulated sensors, without them, and with the editor backend, where keys move the
 * position directly. HintOn opens a scene on top, reads whether the hint shows and what it says,
 * and removes the scene again, so that one test can go through both screens. The last test also
 * presses the keys to compare them with the words.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SetupFixture.h"
#include "engine/Input.h"
#include "engine/Settings.h"
#include "engine/ui/Text.h"
#include "platform/ble/BlePluginFactory.h"
#include "platform/ble/SimulatedMovement.h"
#include "screens/setup/CalibrationPopup.h"
#include "screens/setup/DeviceScript.h"
#include "screens/setup/PositionScript.h"

namespace OrvelConnect::testing {
namespace {

// The line with the keys of the simulated sensors on the devices and positions screens.
class KeyHintTest : public SetupTest {
 protected:
  explicit KeyHintTest(bool simulatedSensors) : SetupTest(simulatedSensors) {
    // Marks the calibration note as already shown, because the positions screen keeps its menu
    // inactive while that note is up.
    engine::Settings::SetInt(CalibrationPopup::SHOWN_KEY, 1);
  }

  // The hint of the screen in `scene`: whether it is shown, and its words.
  std::pair<bool, std::string> HintOn(const std::string& scene) {
    Open(scene, true);
    engine::GameObject* hint = nullptr;
    // The devices screen is looked for first, so one left open by an earlier call would be read in
    // place of the positions screen. The removal at the end prevents that.
    if (engine::GameObject* devices = engine::GameObject::Find("DevicesScreen"))
      hint = devices->GetComponent<DeviceScript>()->keyHint;
    else if (engine::GameObject* positions = engine::GameObject::Find("PositionsScreen"))
      hint = positions->GetComponent<PositionScript>()->keyHint;
    // ASSERT macros need a void function, so a missing hint is recorded here and the function
    // returns a hidden, empty one.
    EXPECT_NE(hint, nullptr) << scene;
    if (!hint) return {false, ""};
    auto* text = hint->FindChild("KeyHint-text")->GetComponent<engine::Text>();
    std::pair<bool, std::string> seen{hint->activeInHierarchy(), text->text};
    navigation->RemoveAddition(scene);
    Settle();
    return seen;
  }
};

class KeyHintWithSimulatedSensors : public KeyHintTest {
 protected:
  KeyHintWithSimulatedSensors() : KeyHintTest(true) {}
};

class KeyHintWithoutPlugin : public KeyHintTest {
 protected:
  KeyHintWithoutPlugin() : KeyHintTest(false) {}
};

TEST_F(KeyHintWithSimulatedSensors, TheKeysShowOnlyWhileTheKeyboardDrivesTheJoint) {
  for (const char* scene : {"2DevicesScene", "3PositionsScene"}) {
    SCOPED_TRACE(scene);
    sim->SetMovement(std::make_shared<platform::KeyboardJointMovement>());
    auto [shown, words] = HintOn(scene);
    EXPECT_TRUE(shown);
    EXPECT_EQ(words, "Keyboard: ↑ / ↓ move the joint · M automatic movement");

    sim->SetMovement(std::make_shared<platform::ScriptedJointMovement>());
    EXPECT_FALSE(HintOn(scene).first) << "a scripted joint takes no keys";
  }
}

TEST_F(KeyHintWithoutPlugin, NoKeysShowWithoutSimulatedSensors) {
  for (const char* scene : {"2DevicesScene", "3PositionsScene"}) EXPECT_FALSE(HintOn(scene).first) << scene;
}

// No BLE at all: the device manager moves the position itself with left and right, and the hint
// names those keys, which do what it says.
class KeyHintWithoutAnySensors : public KeyHintTest {
 protected:
  // Written in the constructor, which gtest runs before SetUp.
  KeyHintWithoutAnySensors() : KeyHintTest(false) {
    engine::Settings::SetString(platform::BlePluginFactory::BACKEND_SETTING,
                                platform::BlePluginFactory::EDITOR);
  }
  // Settings and key states are reached through static calls and would otherwise carry over into
  // the next test.
  ~KeyHintWithoutAnySensors() override {
    engine::Settings::DeleteKey(platform::BlePluginFactory::BACKEND_SETTING);
    engine::Input::Reset();
  }
};

TEST_F(KeyHintWithoutAnySensors, TheHintNamesTheKeysThatMoveThePosition) {
  ASSERT_TRUE(platform::BlePluginFactory::IsEditorMode());
  for (const char* scene : {"2DevicesScene", "3PositionsScene"}) {
    SCOPED_TRACE(scene);
    auto [shown, words] = HintOn(scene);
    EXPECT_TRUE(shown);
    EXPECT_EQ(words, "Keyboard: ← / → move the position");
  }
  const struct {
    engine::KeyCode key;
    int direction;
  } keys[] = {{engine::KeyCode::RightArrow, 1},
              {engine::KeyCode::LeftArrow, -1},
              {engine::KeyCode::UpArrow, 0},
              {engine::KeyCode::DownArrow, 0}};
  for (const auto& k : keys) {
    SCOPED_TRACE(engine::Input::KeyName(k.key));
    // Measured afresh for each key, since the keys before it have already moved the position.
    const float before = manager->GetLinearPosition(0);
    engine::Input::SetKey(k.key, true);
    engine.RunFrames(3);
    engine::Input::SetKey(k.key, false);
    engine.RunFrames(1);
    const float moved = manager->GetLinearPosition(0) - before;
    // Reduces the change to a sign: 0.02 gives 1, -0.02 gives -1, and 0.005 counts as no movement.
    EXPECT_EQ(moved > 0.01f ? 1 : moved < -0.01f ? -1 : 0, k.direction);
  }
}

}  // namespace
}  // namespace OrvelConnect::testing
