/*
 * Checks the warnings about Bluetooth and location that appear about a second after the start and
 * after a scene load. The device state comes from two fixture flags, read through functions placed
 * in the shell link. Tests flip a flag, advance the engine's clock past the wait and read the
 * texts of the dialogs on show.
 */
#include "shell/UserDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ShellFixture.h"
#include "engine/App.h"
#include "engine/GameObject.h"
#include "engine/SceneManager.h"
#include "engine/ui/Button.h"
#include "engine/ui/UiDriver.h"
#include "shell/AlertBoxManager.h"
#include "shell/OrvelAudioManager.h"
#include "shell/TranslationManager.h"

namespace OrvelConnect::testing {
namespace {

class UserDeviceTest : public ShellTest {
 protected:
  void SetUp() override {
    engine::SceneManager::Register("screen", [] { engine::GameObject::Create("screen-root"); });
    // The flag is read at each call, so a test can change it later without installing the function
    // again.
    ShellLink::instance().isBluetoothEnabled = [this] { return bluetoothOn; };
    ShellLink::instance().isLocationOn = [this] { return locationOn; };
    TranslationManager::Create();
    OrvelAudioManager::Create();
    alerts = AlertBoxManager::Create();
    checker = UserDevice::Create();
    engine.RunFrames(1);
  }

  // Closed dialogs are left out, so a test can tell a dismissed warning from one still open.
  std::vector<std::string> Warnings() const {
    std::vector<std::string> texts;
    for (AlertBox* box : alerts->gameObject()->GetComponentsInChildren<AlertBox>())
      if (box->IsShown()) texts.push_back(box->alertText->text);
    return texts;
  }

  void LoadScene() {
    engine::SceneManager::LoadSceneAsync("screen");
    engine.RunFrames(1);
  }

  std::string Phrase(const char* key) const { return TranslationManager::instance->Translate(key); }

  // With these defaults only the Bluetooth warning appears.
  bool bluetoothOn = false;
  bool locationOn = true;
  AlertBoxManager* alerts = nullptr;
  UserDevice* checker = nullptr;
};

TEST_F(UserDeviceTest, BluetoothWarningAfterStartAndEachSceneLoadUntilSeenOn) {
  const std::string warning = Phrase("bluetooth-turn-on-alert");
  // An unknown key translates to an empty string, which would make the comparisons below
  // meaningless.
  ASSERT_FALSE(warning.empty());
  // 0.9 s is still inside the wait; the next 0.2 s brings it to 1.1 s and past it.
  engine.Advance(0.9);
  EXPECT_TRUE(Warnings().empty());
  engine.Advance(0.2);
  EXPECT_EQ(Warnings(), std::vector<std::string>{warning});
  EXPECT_TRUE(checker->hasLocationAccess);

  // Each scene load warns again, about a second later, in a new dialog.
  LoadScene();
  engine.Advance(0.8);
  EXPECT_EQ(Warnings().size(), 1u);
  engine.Advance(0.3);
  EXPECT_EQ(Warnings(), (std::vector<std::string>{warning, warning}));

  // Seen on once, it is not checked again in this run, even when switched off later.
  bluetoothOn = true;
  LoadScene();
  engine.Advance(1.2);
  EXPECT_TRUE(checker->isBluetoothOn);
  bluetoothOn = false;
  LoadScene();
  engine.Advance(1.2);
  // Both earlier dialogs are still open, so a count of two means no third was added.
  EXPECT_EQ(Warnings().size(), 2u);
}

TEST_F(UserDeviceTest, LocationWarningAndItsButtons) {
  bluetoothOn = true;
  locationOn = false;
  engine.Advance(1.1);
  const std::vector<std::string> warnings = Warnings();
  ASSERT_EQ(warnings, std::vector<std::string>{Phrase("location-access-alert")});
  // The last box is the newest one.
  AlertBox* box = alerts->gameObject()->GetComponentsInChildren<AlertBox>().back();
  std::vector<engine::Button*> buttons = box->buttonObjectHolder->GetComponentsInChildren<engine::Button>();
  ASSERT_EQ(buttons.size(), 2u);
  // The order matters below, where the buttons are clicked by index.
  EXPECT_EQ(buttons[0]->gameObject()->GetComponentInChildren<engine::Text>()->text, "Cancel");
  EXPECT_EQ(buttons[1]->gameObject()->GetComponentInChildren<engine::Text>()->text, "Exit");

  // Cancel only closes.
  ASSERT_TRUE(engine::UiDriver::Click(buttons[0]->gameObject()));
  engine.RunFrames(1);
  EXPECT_TRUE(Warnings().empty());
  EXPECT_FALSE(engine::App::quitRequested());

  // Exit on the next warning quits the app.
  LoadScene();
  engine.Advance(1.1);
  // The new warning is a new dialog, so box and buttons are fetched again; the old pointers belong
  // to the one that was cancelled.
  box = alerts->gameObject()->GetComponentsInChildren<AlertBox>().back();
  buttons = box->buttonObjectHolder->GetComponentsInChildren<engine::Button>();
  ASSERT_EQ(buttons.size(), 2u);
  ASSERT_TRUE(engine::UiDriver::Click(buttons[1]->gameObject()));
  EXPECT_TRUE(engine::App::quitRequested());
}

// The check is called directly, so the warning is there without any wait. It has to cope with an
// empty function, which cannot be called.
TEST_F(UserDeviceTest, WithoutADeviceManagerBluetoothCountsAsOff) {
  ShellLink::instance().isBluetoothEnabled = nullptr;
  checker->CheckBluetooth();
  EXPECT_FALSE(checker->isBluetoothOn);
  EXPECT_EQ(Warnings().size(), 1u);
}

}  // namespace
}  // namespace OrvelConnect::testing
