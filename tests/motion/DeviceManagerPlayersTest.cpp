/*
 * Checks how the device manager keeps its players and routes calls made with a player index to the
 * right device pair. Simulated devices are added straight to the manager, so connecting, positions
 * and the expiry of settings can be followed without a scan. The fixture creates one manager per
 * test and runs a frame before the test body. Time passes only when a test advances the engine,
 * which is why expectations can sit directly around a time limit.
 */
#include <gtest/gtest.h>

#include <array>

#include "device/AppLink.h"
#include "engine/TestEngine.h"
#include "engine/Time.h"
#include "motion/DeviceManager.h"
#include "motion/PairFixture.h"

namespace OrvelConnect {
namespace {

// The manager's players and per-player façade, with simulated devices (no plugin involved).
class DeviceManagerPlayersTest : public ::testing::Test {
 protected:
  // The engine member is constructed before this body runs, so the manager is created inside a
  // living engine. The single frame gives it a first update before a test looks at it.
  DeviceManagerPlayersTest() {
    manager = DeviceManager::Create();
    engine.RunFrames(1);
  }

  engine::TestEngine engine;
  DeviceManager* manager = nullptr;
};

TEST_F(DeviceManagerPlayersTest, StartsWithOnePlayerAndRemovesByIndex) {
  ASSERT_EQ(manager, DeviceManager::instance);
  EXPECT_EQ(1, manager->NumberOfPlayers());
  // The last remaining player cannot be removed; the call leaves the count at 1.
  manager->RemovePlayer(0);
  EXPECT_EQ(1, manager->NumberOfPlayers());
  ASSERT_EQ(1u, manager->DevicePairs().size());

  manager->AddPlayer();
  EXPECT_EQ("Player2", manager->DevicePairs()[1]->PlayerName());
  manager->RemovePlayer(0);
  ASSERT_EQ(1u, manager->DevicePairs().size());
  EXPECT_EQ("Player2", manager->DevicePairs()[0]->PlayerName());
  // The new name comes from the player's place in the list (1 + 1 = 2), not from the names in use.
  // Two players can therefore both be called Player2, and only the index tells them apart.
  manager->AddPlayer();
  EXPECT_EQ("Player2", manager->DevicePairs()[1]->PlayerName());
  EXPECT_EQ(2, manager->NumberOfPlayers());
}

TEST_F(DeviceManagerPlayersTest, PlayerIndexIsClamped) {
  manager->AddPlayer();
  manager->DevicePairs()[0]->LinearPosition = -0.5f;
  manager->DevicePairs()[1]->LinearPosition = 0.25f;
  struct Case {
    int index;
    float position;
  };
  // With two players the valid indexes are 0 and 1: -3 is raised to 0, while 2 and 5 are lowered
  // to 1.
  for (const Case c : std::array<Case, 5>{{{-3, -0.5f}, {0, -0.5f}, {1, 0.25f}, {2, 0.25f}, {5, 0.25f}}}) {
    EXPECT_EQ(c.position, manager->GetLinearPosition(c.index)) << c.index;
    EXPECT_EQ(manager->DevicePairs()[c.index <= 0 ? 0 : 1].get(), &manager->GetDevicePair(c.index));
  }
}

TEST_F(DeviceManagerPlayersTest, SimulatedDevicesConnectIntoThePairs) {
  std::vector<std::size_t> listSizes;
  manager->SetDeviceListChangeCallback(
      [&](const DeviceManager::DeviceList& list) { listSizes.push_back(list.size()); });
  // Registering the callback reports the current list at once, here an empty one.
  ASSERT_EQ(std::vector<std::size_t>{0}, listSizes);
  manager->AddSimulatedDevice("orvelSimA");
  manager->AddSimulatedDevice("orvelSimB");
  manager->AddSimulatedDevice("orvelSimA");  // already known: ignored
  ASSERT_EQ(2u, manager->Devices().size());
  // The loop walks a copy, so a change to the manager's list during ConnectToDevice cannot disturb
  // the iteration.
  for (const auto& device : DeviceManager::DeviceList(manager->Devices())) manager->ConnectToDevice(device);
  engine.RunFrames(3);
  EXPECT_TRUE(manager->IsConnected());
  EXPECT_EQ("orvelSimA | orvelSimB", manager->GetDevicePair(0).GetDeviceNames());
  EXPECT_TRUE(manager->IsDeviceConnectionLimitReached());
  // Registration and two additions account for three reports at one each. More than that means
  // connection changes are reported too, although the list size stays at 2.
  EXPECT_GT(listSizes.size(), 3u);

  manager->DisconnectDevice(*manager->Devices()[0]);
  EXPECT_EQ(DEVICE_CONNECTION_STATUS::DISCONNECTED, manager->Devices()[0]->ConnectionStatus);
  EXPECT_EQ(2u, manager->Devices().size());  // a user disconnect keeps the device listed
  EXPECT_FALSE(manager->IsConnected());
  EXPECT_EQ(DeviceManager::AUTOCONNECT_TIME, manager->autoConnectTimer);
}

TEST_F(DeviceManagerPlayersTest, SettingsExpireAfterTenMinutes) {
  manager->AddSimulatedDevice("orvelSimA");
  manager->AddSimulatedDevice("orvelSimB");
  for (const auto& device : DeviceManager::DeviceList(manager->Devices())) manager->ConnectToDevice(device);
  engine.RunFrames(2);
  manager->SetStartPosition(testing::Hinge(0), 0);
  manager->SetEndPosition(testing::Hinge(80), 0);
  ASSERT_TRUE(manager->ArePairsReady());
  // Taken with no frame in between, so it is the moment at which the positions were set.
  const double setAt = engine::Time::realtimeSinceStartupAsDouble();
  struct Case {
    double after;
    bool expired;
  };
  for (const Case c : std::array<Case, 2>{{{599.0, false}, {601.0, true}}}) {
    // Advance takes a duration, so the time already passed is subtracted: the first case moves on
    // 599 s and the second only the 2 s left to 601, one on each side of the 600 s limit.
    engine.Advance(setAt + c.after - engine::Time::realtimeSinceStartupAsDouble(), 0.25);
    EXPECT_EQ(c.expired, manager->isSettingsExpired()) << c.after;
  }
  // Setting the positions again starts a new ten minutes.
  manager->SetEndPosition(testing::Hinge(80), 0);
  EXPECT_FALSE(manager->isSettingsExpired());
}

TEST_F(DeviceManagerPlayersTest, SettingAPositionMarksTheSessionValid) {
  int marked = 0;
  AppLink::instance().markSessionValid = [&] { ++marked; };
  manager->SetStartPosition(0);
  // Index 3 is clamped to the only player, so the reset of player 0 below clears this position as
  // well. Setting the start, setting the end and resetting count as one mark each.
  manager->SetEndPosition(testing::Hinge(10), 3);
  manager->ResetStartEndPositions(0);
  AppLink::instance().markSessionValid = nullptr;
  EXPECT_EQ(3, marked);
  EXPECT_EQ(DEVICE_PAIR_READY_STATUS::NO_POSITIONS_SET, manager->GetDevicePair(0).ReadyStatus());
}

TEST_F(DeviceManagerPlayersTest, AutoConnectCannotBeSwitchedOffFromTheScreen) {
  // The two setters differ only in the case of their first letter: SetAutoConnect ignores false,
  // while setAutoConnect really switches the feature off.
  manager->SetAutoConnect(false);
  EXPECT_TRUE(manager->ShouldAutoConnect());
  manager->setAutoConnect(false);
  EXPECT_FALSE(manager->ShouldAutoConnect());
}

TEST_F(DeviceManagerPlayersTest, ASecondManagerRemovesItself) {
  DeviceManager* second = DeviceManager::Create();
  engine.RunFrames(1);
  EXPECT_EQ(manager, DeviceManager::instance);
  // The second pointer is only compared and never dereferenced, because its object may already be
  // gone after the frame.
  EXPECT_NE(second, DeviceManager::instance);
}

}  // namespace
}  // namespace OrvelConnect
