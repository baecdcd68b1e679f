/*
 * Starts the complete shell and takes it through one scene replacement with an alert box open. The
 * hook and the login scene are set up first, then the shell is created twice and a frame runs
 * before the static instance pointers are read. The navigation pointer is kept to compare it after
 * the change.
 */
#include "shell/Shell.h"

#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "engine/GameObject.h"
#include "engine/SceneManager.h"
#include "shell/AlertBoxManager.h"
#include "shell/MusicManager.h"
#include "shell/OrvelAudioManager.h"
#include "shell/TransitionManager.h"
#include "shell/TranslationManager.h"
#include "shell/UserDevice.h"

namespace OrvelConnect::testing {
namespace {

using ShellStartTest = ShellTest;

TEST_F(ShellStartTest, TheManagersComeOnceAndSurviveEverySceneChange) {
  ShellLink::instance().isBluetoothEnabled = [] { return true; };
  engine::SceneManager::Register(std::string(TransitionManager::LOGIN_SCENE), [] {});
  CreateShell();
  CreateShell();
  engine.RunFrames(1);
  TransitionManager* navigation = TransitionManager::Instance;
  ASSERT_NE(navigation, nullptr);
  ASSERT_NE(TranslationManager::instance, nullptr);
  ASSERT_NE(AlertBoxManager::Instance, nullptr);
  ASSERT_NE(OrvelAudioManager::instance, nullptr);
  ASSERT_NE(MusicManager::Instance, nullptr);
  ASSERT_NE(UserDevice::Instance, nullptr);
  EXPECT_EQ(TranslationManager::instance->loadedLanguage(), "en");
  // The dialog's buttons already read in the loaded language.
  AlertBoxManager::Instance->CreateAlertBox("hello", false);

  navigation->NavigateReplace(std::string(TransitionManager::LOGIN_SCENE));
  // Advancing 1.5 seconds leaves time to cover, load and uncover.
  engine.Advance(1.5);
  EXPECT_TRUE(engine::SceneManager::IsLoaded(TransitionManager::LOGIN_SCENE));
  // The same address as before the change means that the manager was kept and not built anew.
  EXPECT_EQ(TransitionManager::Instance, navigation);
  EXPECT_TRUE(AlertBoxManager::Instance->_alertBox->IsShown());
  EXPECT_EQ(AlertBoxManager::Instance->_alertBox->okButton->gameObject()
                ->GetComponentInChildren<engine::Text>()
                ->text,
            "OK");
  // Bluetooth is answered by the hook above; location access has no hook here and must come out
  // true without one.
  EXPECT_TRUE(UserDevice::Instance->isBluetoothOn);
  EXPECT_TRUE(UserDevice::Instance->hasLocationAccess);
}

}  // namespace
}  // namespace OrvelConnect::testing
