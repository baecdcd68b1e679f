/*
 * Runs the device manager together with the app state around it: the AppLink hooks, the package
 * id, the chosen Bluetooth backend and a disconnect of the whole device list. Most of the tests
 * drive simulated sensors through SensorScenario, while the editor test builds its own engine and
 * manager. AppLink is one shared instance, so hooks installed by a test must be set back to null
 * before the next one runs. SignedIn does that through its lifetime, and the raw quaternion test
 * does it by hand.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "data/NetworkManager.h"
#include "device/AppLink.h"
#include "engine/Input.h"
#include "engine/Settings.h"
#include "motion/SensorScenario.h"

namespace OrvelConnect {
namespace {

using testing::Sensor;
using testing::SensorScenario;

// The account manager's side of the hooks it installs, as it installs them.
struct SignedIn {
  // The user id hook captures uid by value because it is called long after this constructor has
  // returned.
  explicit SignedIn(std::string uid) {
    AppLink& link = AppLink::instance();
    link.userId = [uid] { return uid; };
    link.unixTimeNow = [] { return NetworkManager::UnixTimeNow(); };
    link.packageName = [] {
      return NetworkManager::AdjustPackageName(NetworkManager::ApplicationPackageId());
    };
  }
  // Destruction signs the user out again. A test declares its SignedIn before the scenario, so
  // locals are destroyed in reverse order and the hooks stay in place until the scenario is gone.
  ~SignedIn() {
    AppLink& link = AppLink::instance();
    link.userId = nullptr;
    link.unixTimeNow = nullptr;
    link.packageName = nullptr;
  }
};

TEST(DeviceManagerAppTest, TheSignedInAccountStartsTheScanAndSignsTheStatusRecords) {
  SignedIn account("clinician-7");
  SensorScenario story;
  story.sim->AddPeripheral(Sensor("orvel-3F2A"));
  story.sim->AddPeripheral(Sensor("orvel-81C4", 1));
  // No screen asks for a scan: Bluetooth coming up with a user signed in does.
  ASSERT_TRUE(story.AdvanceUntil([&] { return story.manager->IsConnected(); }, 10.0));
  // This build's package id is the one that hands out raw quaternions.
  EXPECT_EQ("com.orvelrehab.hoopshot", NetworkManager::ApplicationPackageId());
  EXPECT_TRUE(story.manager->openQuaternion);
  story.engine.RunFrames(5);
  DevicePair& pair = story.manager->GetDevicePair(0);
  EXPECT_EQ(pair.qRaw1, pair.GetQuaternion1());

  // Keys have the form devices/<device name>/<field>, and the value is a variant, so std::get
  // throws if a field changes its type.
  const auto updates = story.manager->GetDeviceUpdates();
  EXPECT_EQ("clinician-7", std::get<std::string>(updates.at("devices/orvel-3F2A/lastUser")));
  const std::int64_t now = NetworkManager::UnixTimeNow();
  EXPECT_NEAR(static_cast<double>(now),
              static_cast<double>(std::get<std::int64_t>(updates.at("devices/orvel-81C4/lastUpdated"))), 5.0);
}

TEST(DeviceManagerAppTest, WithoutTheHoopshotIdRawQuaternionsStayClosed) {
  SensorScenario story;
  // The hook answers with a foreign id for the two frames and is then cleared, so the flag is read
  // after the manager has had its chance to open.
  AppLink::instance().packageName = [] { return std::string("com.orvelrehab.other"); };
  story.engine.RunFrames(2);
  AppLink::instance().packageName = nullptr;
  EXPECT_FALSE(story.manager->openQuaternion);
  DevicePair& pair = story.manager->GetDevicePair(0);
  // A unit quaternion (0.36 + 0.64 = 1) that differs from the identity, so getting the identity
  // back shows that the raw value was withheld.
  pair.qRaw1 = engine::Quaternion{0.6f, 0.0f, 0.0f, 0.8f};
  EXPECT_EQ(IDENTITY_QUATERNION, pair.GetQuaternion1());
}

TEST(DeviceManagerAppTest, PackageIdsAreAdjusted) {
  struct Case {
    const char* id;
    const char* adjusted;
  };
  // The three cases are an id that passes unchanged, one that loses its platform suffix, and one
  // whose last part is respelled with an extra s.
  for (const Case c : std::array<Case, 3>{{{"com.orvelrehab.hoopshot", "com.orvelrehab.hoopshot"},
                                           {"com.orvelrehab.hoopshot.ios", "com.orvelrehab.hoopshot"},
                                           {"com.orvelrehab.foxtrail", "com.orvelrehab.foxstrail"}}})
    EXPECT_EQ(c.adjusted, NetworkManager::AdjustPackageName(c.id));
  EXPECT_EQ(0, NetworkManager::UnixTime(DateTime{}));
  // One day is 86400 s, and 01:01:01 adds 3600 + 60 + 1 = 3661 s. The trailing 999 adds nothing,
  // so fractions are cut off and not rounded up.
  EXPECT_EQ(86400 + 3661, NetworkManager::UnixTime(DateTime{1970, 1, 2, 1, 1, 1, 999}));
}

TEST(DeviceManagerAppTest, EditorModeRunsWithoutSensors) {
  engine::TestEngine engine;
  // The backend setting is stored before the factory is reset and before the Bluetooth and manager
  // objects exist, so both start with the editor backend.
  engine::Settings::SetString(platform::BlePluginFactory::BACKEND_SETTING,
                              platform::BlePluginFactory::EDITOR);
  platform::BlePluginFactory::Reset();
  engine::GameObject::Create("BluetoothStartup")->AddComponent<BlueToothInitialiserScript>();
  DeviceManager* manager = DeviceManager::Create();
  engine.RunFrames(2);
  EXPECT_TRUE(manager->IsBluetoothEnabled());
  EXPECT_TRUE(manager->IsConnected());
  EXPECT_TRUE(manager->ArePairsReady());
  EXPECT_TRUE(manager->isSettingsExpired());
  EXPECT_EQ(0.0f, manager->GetLinearPosition(0));
  // One step of 0.05 per loop tick while an arrow key is held, within -1 … 1.
  engine::Input::SetKey(engine::KeyCode::RightArrow, true);
  // About 100 frames, while 20 steps of 0.05 already lead from 0 to 1. The remaining ones push
  // against the upper limit.
  engine.Advance(3.0, 0.03);
  EXPECT_NEAR(1.0f, manager->GetLinearPosition(0), 0.051f);
  engine::Input::SetKey(engine::KeyCode::RightArrow, false);
  engine::Input::SetKey(engine::KeyCode::LeftArrow, true);
  // Ten ticks of 0.05 take the position from 1 down to about 0.5; the tolerance leaves room for
  // one tick more or less.
  engine.RunFrames(10, 0.03);
  EXPECT_NEAR(manager->GetLinearPosition(0), 0.5f, 0.06f);
  engine::Input::SetKey(engine::KeyCode::LeftArrow, false);
  BlueToothInitialiserScript::ReleaseCreated();
  platform::BlePluginFactory::Reset();
}

TEST(DeviceManagerAppTest, DisconnectAllForgetsEveryDevice) {
  SensorScenario story;
  story.sim->AddPeripheral(Sensor("orvel-3F2A"));
  story.sim->AddPeripheral(Sensor("orvel-81C4", 1));
  story.manager->RestartScan();
  ASSERT_TRUE(story.AdvanceUntil([&] { return story.manager->IsConnected(); }, 10.0));
  // A copy of the list, since DisconnectAll empties the manager's own. The copy keeps the devices
  // alive so that their final status can still be read.
  const auto before = DeviceManager::DeviceList(story.manager->Devices());
  story.manager->DisconnectAll();
  EXPECT_TRUE(story.manager->Devices().empty());
  for (const auto& device : before)
    EXPECT_EQ(DEVICE_CONNECTION_STATUS::DISCONNECTED, device->ConnectionStatus) << device->Name();
  EXPECT_EQ(DEVICE_PAIR_CONNECTION_STATUS::NO_CONNECTED_DEVICES,
            story.manager->GetDevicePair(0).ConnectionStatus());
  EXPECT_TRUE(story.manager->GetDeviceUpdates().empty());
  EXPECT_TRUE(story.manager->shouldRestartScan);
}

}  // namespace
}  // namespace OrvelConnect
