#pragma once
// A fresh engine with the singletons the setup screens talk to: the device manager (devices
// added as simulated ones, or through the simulated BLE plugin), scene navigation, phrases from
// the source tree and headless interface sounds. Every scene name the screens go to is
// registered; those of this layer with their real screens.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/BlueToothInitialiserScript.h"
#include "engine/Audio.h"
#include "engine/GameObject.h"
#include "engine/SceneManager.h"
#include "engine/TestEngine.h"
#include "motion/DeviceManager.h"
#include "motion/PairFixture.h"
#include "motion/SensorScenario.h"
#include "platform/ble/BlePluginFactory.h"
#include "platform/ble/SimulatedBlePlugin.h"
#include "screens/setup/RobotMirror.h"
#include "screens/setup/SetupScenes.h"
#include "shell/AlertBoxManager.h"
#include "shell/OrvelAudioManager.h"
#include "shell/ShellLink.h"
#include "shell/TransitionManager.h"
#include "shell/TranslationManager.h"

namespace OrvelConnect::testing {

class SetupTest : public ::testing::Test {
 protected:
  // With simulatedSensors the device manager reaches sensors through the simulated BLE plugin
  // (sim); otherwise devices are added as simulated ones that connect at once.
  explicit SetupTest(bool simulatedSensors = false) : audio(&engine::Audio::UseHeadless()) {
    ShellLink::instance() = ShellLink{};
    TranslationManager::SetAssetFolder(std::string(ORVEL_SOURCE_DIR) + "/assets");
    *RobotMirror::instance() = RobotMirror{};
    for (const char* name : {"0LoginScene", "1PrescriptionsScene", "1OfflineDifficultyScene", "GameScene"})
      engine::SceneManager::Register(name,
                                     [name] { engine::GameObject::Create(std::string(name) + "-root"); });
    SetupScenes::Register();
    TranslationManager::Create();
    OrvelAudioManager::Create();
    AlertBoxManager::Create();
    navigation = TransitionManager::Create();
    if (simulatedSensors) {
      sim = platform::SimulatedBlePlugin::Install();
      engine::GameObject::Create("BluetoothStartup")->AddComponent<BlueToothInitialiserScript>();
    }
    manager = DeviceManager::Create();
    engine.RunFrames(1);
  }
  ~SetupTest() override {
    if (sim) {
      BlueToothInitialiserScript::ReleaseCreated();
      platform::BlePluginFactory::Reset();
    }
    ShellLink::instance() = ShellLink{};
    TranslationManager::SetAssetFolder("");
  }

  // Long enough for a whole scene change: cover, load, uncover.
  void Settle() { engine.Advance(1.0); }

  void Open(const std::string& scene, bool additive = false) {
    if (additive)
      navigation->NavigateAdditive(scene);
    else
      navigation->NavigateReplace(scene);
    Settle();
  }

  std::vector<std::string> LoadedScenes() const {
    std::vector<std::string> names;
    for (int i = 0; i < engine::SceneManager::sceneCount(); ++i)
      names.push_back(engine::SceneManager::GetSceneAt(i).name);
    return names;
  }

  // Two simulated sensors for each player, connected.
  void ConnectPlayers() {
    for (int player = 0; player < manager->NumberOfPlayers(); ++player)
      for (const char* suffix : {"A", "B"}) {
        std::string name = "orvelSim" + std::to_string(player + 1) + suffix;
        manager->AddSimulatedDevice(name);
      }
    for (const auto& device : DeviceManager::DeviceList(manager->Devices()))
      if (device->ConnectionStatus != DEVICE_CONNECTION_STATUS::CONNECTED) manager->ConnectToDevice(device);
    engine.RunFrames(3);
  }

  void SetPositions(int player, float degrees = 80.0f) {
    manager->SetStartPosition(Hinge(0), player);
    manager->SetEndPosition(Hinge(degrees), player);
  }

  static engine::GameObject* Object(const char* name) {
    engine::GameObject* object = engine::GameObject::Find(name);
    EXPECT_NE(object, nullptr) << name;
    return object;
  }

  // Frames of 1/60 s until the condition holds or the time runs out; true when it held.
  bool AdvanceUntil(const std::function<bool()>& condition, double maxSeconds) {
    const double until = engine.clock().NowSeconds() + maxSeconds;
    while (!condition()) {
      if (engine.clock().NowSeconds() >= until) return false;
      engine.RunFrames(1);
    }
    return true;
  }

  engine::HeadlessAudioBackend* audio;
  std::shared_ptr<platform::SimulatedBlePlugin> sim;
  engine::TestEngine engine;
  TransitionManager* navigation = nullptr;
  DeviceManager* manager = nullptr;
};

}  // namespace OrvelConnect::testing
