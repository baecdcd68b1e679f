/*
 * Checks what start-up leaves behind: managers that are made once and outlive every scene change,
 * a fixed set of scenes, and a BLE backend choice that is undone on release. The fixture applies a
 * configuration with unreachable addresses before each test and puts the defaults back afterwards.
 * A full start picks the backend, registers the scenes, creates the managers and then loads the
 * first scene, with frames run to complete the load. The managers are reached through static
 * instance pointers, so the tests compare snapshots of those pointers and search the loaded scenes
 * for copies.
 */
#include "app/Startup.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device/BlueToothInitialiserScript.h"
#include "device/BluetoothLEHardwareInterface.h"
#include "engine/GameObject.h"
#include "engine/SceneManager.h"
#include "engine/Settings.h"
#include "engine/TestEngine.h"
#include "motion/DeviceManager.h"
#include "platform/ble/BlePluginFactory.h"
#include "screens/setup/RobotMirror.h"
#include "shell/AlertBoxManager.h"
#include "shell/MusicManager.h"
#include "shell/OrvelAudioManager.h"
#include "shell/TransitionManager.h"
#include "shell/TranslationManager.h"
#include "shell/UserDevice.h"

namespace {

using namespace OrvelConnect;

// The run-long managers as their instances name them.
struct Managers {
  // Untyped pointers let managers of unrelated classes share one list. They are only compared,
  // never followed.
  const void* ble = nullptr;
  const void* devices = nullptr;
  const void* account = nullptr;
  const void* gateway = nullptr;
  const void* transitions = nullptr;
  const void* translations = nullptr;
  const void* alerts = nullptr;
  const void* sounds = nullptr;
  const void* music = nullptr;
  const void* userDevice = nullptr;
  const void* mirror = nullptr;

  // Reads the static pointers at the moment of the call. The values must keep the order of the
  // fields above, since they are assigned by position, and the gateway is asked for only when
  // there is a `NetworkManager` to hold it.
  static Managers Now() {
    return {BluetoothLEHardwareInterface::Instance,
            DeviceManager::instance,
            NetworkManager::instance,
            NetworkManager::instance ? NetworkManager::instance->firebase.get() : nullptr,
            TransitionManager::Instance,
            TranslationManager::instance,
            AlertBoxManager::Instance,
            OrvelAudioManager::instance,
            MusicManager::Instance,
            UserDevice::Instance,
            RobotMirror::Instance};
  }
  // Two snapshots are compared through this list, position by position, so a manager that was
  // destroyed or replaced by one at another address shows up as a difference.
  std::vector<const void*> All() const {
    return {ble,    devices, account, gateway,    transitions, translations,
            alerts, sounds,  music,   userDevice, mirror};
  }
};

// Components of type T on `object` and below it.
template <class T>
int CountIn(const engine::GameObject* object) {
  // An object counts once however many components of the type it has. A root with one and two
  // children with one each give 3.
  int count = object->GetComponent<T>() ? 1 : 0;
  for (const engine::GameObject* child : object->children()) count += CountIn<T>(child);
  return count;
}

// Starts from the root objects of each loaded scene. The run-long managers exist while the tests
// expect 0 here, so their objects must not hang below any of these roots.
template <class T>
int CountInLoadedScenes() {
  int count = 0;
  for (int i = 0; i < engine::SceneManager::sceneCount(); ++i)
    for (const engine::GameObject* root : engine::SceneManager::GetSceneAt(i).GetRootGameObjects())
      count += CountIn<T>(root);
  return count;
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cloud on a port nothing answers, its write queue in the test's folder.
    app::AppConfig config;
    std::string error;
    // A refused key or value stops the set-up here with the reason in `error`, before a
    // half-filled configuration is applied.
    ASSERT_TRUE(config.Apply({{"authUrl", "http://127.0.0.1:1/auth/v1"},
                              {"tokenUrl", "http://127.0.0.1:1/auth/v1"},
                              {"cloudDatabaseUrl", "http://127.0.0.1:1/db"},
                              {"storageUrl", "http://127.0.0.1:1/storage"},
                              {"pushUrl", "http://127.0.0.1:1/push/v1"},
                              {"publicIpEchoUrl", "http://127.0.0.1:1/ip"},
                              {"dataFolder", (engine.folder() / "data").string()}},
                             &error))
        << error;
    app::ApplyConfig(config);
  }
  // Runs while the `engine` member still exists, so the BLE side is released before the engine
  // goes.
  void TearDown() override {
    app::ReleaseBle();
    app::ApplyConfig(app::AppConfig{});
  }

  // Built before `SetUp`, which takes the data folder from it.
  engine::TestEngine engine;
};

TEST_F(StartupTest, TheManagersExistOnceAcrossSceneChanges) {
  ASSERT_TRUE(app::UseBleBackend("simulated"));
  app::RegisterScenes();
  app::CreatePersistentManagers();
  EXPECT_EQ(app::FirstScene(), "0LoginScene");
  engine::SceneManager::LoadSceneAsync(app::FirstScene());
  // The load is asynchronous and needs frames to finish; the active scene is checked only after
  // them.
  engine.RunFrames(5);
  ASSERT_EQ(engine::SceneManager::GetActiveScene().name, "0LoginScene");

  const Managers first = Managers::Now();
  // A null pointer in the first snapshot would equal a null one later on, so the comparisons below
  // mean something only once every manager is known to exist.
  for (const void* manager : first.All()) ASSERT_NE(manager, nullptr);
  // A second start-up call finds them all and makes none.
  app::CreatePersistentManagers();
  EXPECT_EQ(Managers::Now().All(), first.All());

  // Visits all eight scenes and ends on the login scene, which was already loaded once, so a
  // manager made again on a second visit would be noticed too.
  const std::vector<std::string> route = {"1OfflineDifficultyScene", "2DevicesScene", "3PositionsScene",
                                          "4MultiPlayerScene",       "GameScene",     "GameMenuScene",
                                          "1PrescriptionsScene",     "0LoginScene"};
  for (const std::string& scene : route) {
    engine::SceneManager::LoadSceneAsync(scene);
    engine.RunFrames(10);
    ASSERT_EQ(engine::SceneManager::GetActiveScene().name, scene);
    EXPECT_EQ(Managers::Now().All(), first.All()) << "after " << scene;
    // No scene brings copies of its own.
    EXPECT_EQ(CountInLoadedScenes<DeviceManager>(), 0) << scene;
    EXPECT_EQ(CountInLoadedScenes<NetworkManager>(), 0) << scene;
    EXPECT_EQ(CountInLoadedScenes<TransitionManager>(), 0) << scene;
    EXPECT_EQ(CountInLoadedScenes<AlertBoxManager>(), 0) << scene;
    EXPECT_EQ(CountInLoadedScenes<TranslationManager>(), 0) << scene;
  }
  // The device manager's own object is the one made at start-up.
  EXPECT_TRUE(engine::GameObject::IsValid(DeviceManager::instance->gameObject()));
  EXPECT_TRUE(engine::GameObject::IsValid(NetworkManager::instance->gameObject()));
}

TEST_F(StartupTest, TheSceneSetOpensOnTheLoginScreen) {
  app::RegisterScenes();
  const std::vector<std::string> names = app::SceneNames();
  // Protects `names.begin() + 8` below from running past the end.
  ASSERT_GE(names.size(), 8u);
  const std::vector<std::string> expected = {
      "0LoginScene",   "1PrescriptionsScene", "1OfflineDifficultyScene",
      "2DevicesScene", "3PositionsScene",     "4MultiPlayerScene",
      "GameScene",     "GameMenuScene"};
  // Only the first eight are compared, because a build with rendering has `gallery` as its last
  // entry.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 8), expected);
#ifdef ORVEL_HAS_RENDER
  EXPECT_EQ(names.back(), "gallery");
#endif
  for (const std::string& name : names) EXPECT_TRUE(engine::SceneManager::IsRegistered(name)) << name;
  EXPECT_EQ(app::FirstScene(), "0LoginScene");
}

TEST_F(StartupTest, TheBackendChoiceLastsForTheRunAndThePluginGoesBeforeTheEngine) {
  struct Case {
    const char* name;
    bool accepted;
    bool editor;
  };
  for (const Case& c : {Case{"simulated", true, false}, Case{"none", true, true}, Case{"bluez", true, false},
                        Case{"usb", false, false}}) {
    // A known stored value before each case makes the restore visible. For `none`, editor mode is
    // on until `ReleaseBle`, after which the setting reads `simulated` again; the refused `usb`
    // leaves editor mode off.
    engine::Settings::SetString(platform::BlePluginFactory::BACKEND_SETTING, "simulated");
    EXPECT_EQ(app::UseBleBackend(c.name), c.accepted) << c.name;
    EXPECT_EQ(platform::BlePluginFactory::IsEditorMode(), c.editor) << c.name;
    app::ReleaseBle();
    EXPECT_EQ(engine::Settings::GetString(platform::BlePluginFactory::BACKEND_SETTING), "simulated")
        << "the stored backend is put back after " << c.name;
  }

  // With the simulated sensors running, the release leaves no implementation and no plugin.
  ASSERT_TRUE(app::UseBleBackend("simulated"));
  app::CreatePersistentManagers();
  // One second of engine time lets the device manager bring Bluetooth up before it is asked about
  // it.
  engine.Advance(1.0);
  ASSERT_NE(BluetoothLEHardwareInterface::Instance, nullptr);
  EXPECT_TRUE(DeviceManager::instance->IsBluetoothEnabled());
  app::ReleaseBle();
  EXPECT_EQ(BluetoothLEHardwareInterface::Instance, nullptr);
  EXPECT_EQ(BlueToothInitialiserScript::created(), nullptr);
  // The device manager keeps running without one until the engine ends.
  engine.Advance(0.5);
}

}  // namespace
