// Two people play on one installation set up for two players: the assembled app offline, four
// simulated sensors moving in a scripted rhythm, the play button asking for one or two players,
// the devices screen grouping the four sensors into two players, the positions of both players
// found by the automatic detection, and a whole round played by player 1's movement.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppConfig.h"
#include "app/Startup.h"
#include "data/GameManager.h"
#include "data/NetworkManager.h"
#include "engine/Audio.h"
#include "engine/GameObject.h"
#include "engine/SceneManager.h"
#include "engine/Settings.h"
#include "engine/TestEngine.h"
#include "engine/ui/UiDriver.h"
#include "game/GameController.h"
#include "motion/DeviceManager.h"
#include "motion/DevicePair.h"
#include "platform/ble/BlePluginFactory.h"
#include "platform/ble/SimulatedBlePlugin.h"
#include "screens/clinician/OfflineDifficultySelector.h"
#include "screens/setup/CalibrationPopup.h"
#include "screens/setup/DevicePairUiScript.h"
#include "screens/setup/DeviceScript.h"
#include "screens/setup/PositionScript.h"
#include "screens/setup/UIFuncs.h"
#include "shell/TransitionManager.h"
#include "shell/TranslationManager.h"

namespace {

using namespace OrvelConnect;
using engine::GameObject;
using engine::UiDriver;

class TwoPlayerRoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Audio::UseHeadless();
    app::AppConfig config;
    config.players = 2;
    app::ApplyConfig(config);
    TranslationManager::SetAssetFolder(std::string(ORVEL_SOURCE_DIR) + "/assets");
    engine::Settings::SetInt(NetworkManager::FIRST_OPENING_KEY, 1);
    engine::Settings::SetInt(CalibrationPopup::SHOWN_KEY, 1);
    engine::Settings::SetInt(PositionScript::AUTO_MODE_KEY, 1);
    engine::Settings::SetString(platform::SimulatedBlePlugin::MOVEMENT_SETTING,
                                platform::SimulatedBlePlugin::MOVEMENT_SCRIPTED);
    ASSERT_TRUE(app::UseBleBackend("simulated"));
    app::RegisterScenes();
    app::CreatePersistentManagers();
    engine.RunFrames(2);
  }
  void TearDown() override {
    app::ReleaseBle();
    GameManager::difficulty.clear();
    TranslationManager::SetAssetFolder("");
    app::ApplyConfig(app::AppConfig{});
  }

  bool AdvanceUntil(const std::function<bool()>& condition, double maxSeconds) {
    const double until = engine.clock().NowSeconds() + maxSeconds;
    while (!condition()) {
      if (engine.clock().NowSeconds() >= until) return false;
      engine.RunFrames(1);
    }
    return true;
  }
  template <class T>
  static T* Screen(const char* name) {
    GameObject* screen = GameObject::Find(name);
    return screen ? screen->GetComponent<T>() : nullptr;
  }
  static bool Tap(const char* name) {
    GameObject* object = GameObject::Find(name);
    return object && UiDriver::Click(object);
  }

  engine::TestEngine engine;
};

TEST_F(TwoPlayerRoundTest, TwoPairsAreSetUpAndARoundIsPlayed) {
  ASSERT_TRUE(UIFuncs::IsMultiplayer());
  auto sim = std::dynamic_pointer_cast<platform::SimulatedBlePlugin>(platform::BlePluginFactory::InUse());
  ASSERT_NE(sim, nullptr);
  // The demo's pair is player 1's; the second person straps on another pair.
  sim->AddPeripheral({.name = "orvel-5D10"});
  sim->AddPeripheral({.name = "orvel-9E77", .segment = 1});

  NetworkManager* account = NetworkManager::instance;
  ASSERT_NE(account, nullptr);
  account->SignIn("offline", "");
  engine::SceneManager::LoadSceneAsync(std::string(TransitionManager::OFFLINE_DIFFICULTY_SCENE));
  ASSERT_TRUE(AdvanceUntil(
      [] { return Screen<OfflineDifficultySelector>("OfflineDifficultyScreen") != nullptr; }, 2.0));
  EXPECT_TRUE(Screen<OfflineDifficultySelector>("OfflineDifficultyScreen")->isMultiplayer);

  // Easy asks for one or two players first; two players go on to the devices screen.
  ASSERT_TRUE(Tap("EasyButton"));
  ASSERT_TRUE(AdvanceUntil([] { return GameObject::Find("TwoPlayersButton") != nullptr; }, 2.0));
  engine.RunFrames(2);
  ASSERT_TRUE(Tap("TwoPlayersButton"));
  DeviceManager* manager = DeviceManager::instance;
  EXPECT_EQ(2, manager->NumberOfPlayers());
  ASSERT_TRUE(AdvanceUntil([] { return Screen<DeviceScript>("DevicesScreen") != nullptr; }, 2.0));
  DeviceScript* devices = Screen<DeviceScript>("DevicesScreen");

  // Offline, the sensors connect by themselves; the screen shows both players with two each.
  ASSERT_TRUE(AdvanceUntil([&] { return manager->IsConnected(); }, 30.0));
  engine.RunFrames(5);
  ASSERT_EQ(2u, devices->shownPairs.size());
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    DevicePairUiScript* row = devices->shownPairs[i];
    EXPECT_EQ("Player" + std::to_string(i + 1), row->Pair()->PlayerName());
    EXPECT_EQ(2u, row->DevicesContainer->children().size());
  }
  ASSERT_TRUE(devices->playbutton->interactable);
  ASSERT_TRUE(UiDriver::Click(devices->playbutton->gameObject()));

  // The positions of player 1, then of player 2, found from the movement itself.
  ASSERT_TRUE(AdvanceUntil([] { return Screen<PositionScript>("PositionsScreen") != nullptr; }, 2.0));
  PositionScript* positions = Screen<PositionScript>("PositionsScreen");
  EXPECT_TRUE(positions->pagination->activeInHierarchy());
  auto set = [&](int player) {
    return manager->DevicePairs()[static_cast<std::size_t>(player)]->ReadyStatus() ==
           DEVICE_PAIR_READY_STATUS::START_N_END_SET;
  };
  ASSERT_TRUE(
      AdvanceUntil([&] { return set(0) && positions->nextPlayerBtnHighlight->activeInHierarchy(); }, 60.0));
  EXPECT_FALSE(positions->playBtn->interactable) << "player 2 is not set yet";
  positions->IncrementIndex(1);
  ASSERT_EQ(1, positions->pairIndex);
  ASSERT_TRUE(AdvanceUntil([&] { return set(1) && positions->playBtn->interactable; }, 60.0));
  EXPECT_TRUE(set(0));
  ASSERT_TRUE(UiDriver::Click(positions->playBtn->gameObject()));

  // The round: player 1's movement shoots every ball.
  ASSERT_TRUE(AdvanceUntil([] { return GameManager::instance && GameManager::instance->isPlaying; }, 5.0));
  const int repsBefore = manager->GetDevicePair(0).repetitionNumber;
  ASSERT_TRUE(AdvanceUntil([] { return GameController::gameIsFinished; }, 240.0));
  EXPECT_EQ(0, GameController::playerCurrentBalls);
  EXPECT_GE(manager->GetDevicePair(0).repetitionNumber - repsBefore, 10);
  EXPECT_EQ(2, manager->NumberOfPlayers());
  EXPECT_EQ("easy", GameManager::difficulty);
}

}  // namespace
