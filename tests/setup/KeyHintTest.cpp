/*
 * Checks that the devices and positions screens show their line of keys only when sensors are
 * simulated and a keyboard movement drives the joint. HintOn opens a scene on top, reads the hint
 * and takes the scene away again, so one test can visit both screens in turn. The two small
 * fixtures differ just in the flag they hand to SetupTest.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SetupFixture.h"
#include "engine/Settings.h"
#include "engine/ui/Text.h"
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
    // With this key set the calibration note stays closed; while open it keeps the menu of the
    // positions screen inactive.
    engine::Settings::SetInt(CalibrationPopup::SHOWN_KEY, 1);
  }

  // The hint of the screen in `scene`: whether it is shown, and its words.
  std::pair<bool, std::string> HintOn(const std::string& scene) {
    Open(scene, true);
    engine::GameObject* hint = nullptr;
    if (engine::GameObject* devices = engine::GameObject::Find("DevicesScreen"))
      hint = devices->GetComponent<DeviceScript>()->keyHint;
    else if (engine::GameObject* positions = engine::GameObject::Find("PositionsScreen"))
      hint = positions->GetComponent<PositionScript>()->keyHint;
    EXPECT_NE(hint, nullptr) << scene;
    // EXPECT_NE lets the function run on, so a null hint has to leave here before it is
    // dereferenced.
    if (!hint) return {false, ""};
    auto* text = hint->FindChild("KeyHint-text")->GetComponent<engine::Text>();
    std::pair<bool, std::string> seen{hint->activeInHierarchy(), text->text};
    // The values are copied by now. A devices scene left loaded would be found first on the next
    // call and answer for the positions screen.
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

}  // namespace
}  // namespace OrvelConnect::testing
