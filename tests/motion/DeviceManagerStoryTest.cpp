/*
 * Plays whole sensor sessions against a simulated Bluetooth plugin, from the first scan through
 * connecting and streaming to lost links and failed start-ups. A test scripts the peripherals,
 * lets the engine run, and then compares the manager's view with what the simulator recorded.
 * Plugin calls are counted from the start of the scenario, so tests that care about new calls take
 * a baseline first. Several tests switch auto-connect off, since it would otherwise connect or
 * reconnect devices while a state is being examined.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "motion/SensorScenario.h"

namespace OrvelConnect {
namespace {

using testing::FIRST;
using testing::ScriptedElbow;
using testing::SECOND;
using testing::Sensor;
using testing::SensorScenario;

// The scenario is a base class, so test bodies reach the simulator, engine and manager directly,
// and each test gets a fresh set of them.
class DeviceManagerStoryTest : public ::testing::Test, protected testing::TwoSensorScenario {};

TEST_F(DeviceManagerStoryTest, TwoSensorsAreFoundConnectedOneAtATimeAndStream) {
  AddTwoSensors();
  sim->AddPeripheral(Sensor("Kettle-5B"));
  // The elbow ignores the time and stays at 40 degrees, so the relative rotation has one known
  // value whenever it is read.
  sim->SetMovement(std::make_shared<ScriptedElbow>([](double) { return 40.0f; }));
  int mostConnectingAtOnce = 0;
  // Counts the connecting devices on every list report and keeps the highest count. A final value
  // of 1 shows both that the connecting state was seen and that two devices never shared it.
  manager->SetDeviceListChangeCallback([&](const DeviceManager::DeviceList& list) {
    int connecting = 0;
    for (const auto& d : list) connecting += d->ConnectionStatus == DEVICE_CONNECTION_STATUS::CONNECTING;
    mostConnectingAtOnce = std::max(mostConnectingAtOnce, connecting);
  });

  ASSERT_TRUE(ConnectBoth(10.0));
  EXPECT_TRUE(manager->IsBluetoothEnabled());
  EXPECT_TRUE(manager->IsScanning());
  ASSERT_EQ(2u, manager->Devices().size());  // the kettle is not one of ours
  EXPECT_EQ(1, mostConnectingAtOnce);
  // The address is part of the searched text, so this counts attempts for one sensor; exactly one
  // means that no attempt had to be repeated.
  EXPECT_EQ(1, CallCount("androidBluetoothConnectToPeripheral(" + firstAddress));
  EXPECT_EQ(1, CallCount("androidBluetoothConnectToPeripheral(" + secondAddress));
  DevicePair& player = manager->GetDevicePair(0);
  EXPECT_EQ(std::string(FIRST) + " | " + SECOND, player.GetDeviceNames());
  EXPECT_EQ(DEVICE_READY_STATUS::CONNECTED_SUBSCRIBED_CALIBATED, Find(FIRST)->ReadyStatus);

  // Frames as long as the loop's tick: counted time is real time.
  const int keepAlives = sim->KeepAliveCount(firstAddress);
  engine.Advance(3.0, 1.0 / 30);
  EXPECT_GT(sim->NotificationCount(firstAddress), 100);
  EXPECT_EQ(6, Find(FIRST)->FirmwareVersion());
  EXPECT_EQ(0, Find(SECOND)->SensorType());
  EXPECT_EQ(6, manager->GetCalibrationStatus(0));
  // The angle to the identity is the size of the rotation in degrees, whatever its axis.
  EXPECT_NEAR(40.0f, Angle(manager->GetRelativeQuaternion(0), IDENTITY_QUATERNION), 0.05f);
  // About one keep-alive write a second.
  EXPECT_GE(sim->KeepAliveCount(firstAddress) - keepAlives, 2);
  // Three seconds at one write each, plus or minus one for where the window happens to begin.
  EXPECT_LE(sim->KeepAliveCount(firstAddress) - keepAlives, 4);

  Find(FIRST)->SetDeviceLED(1.0f, 0.5f, 0.0f, 500, 2000);
  engine.Advance(1.0);
  ASSERT_FALSE(sim->LedColours(firstAddress).empty());
  // Colour parts are scaled to 255 and cut off, so 0.5 gives 127.5 and then 127. The two times are
  // sent in tenths of the values passed in: 500 becomes 50 and 2000 becomes 200.
  EXPECT_EQ((platform::SimulatedLedColour{255, 127, 0, 50, 200}), sim->LedColours(firstAddress).back());

  const auto updates = manager->GetDeviceUpdates();
  EXPECT_EQ(6, std::get<int>(updates.at(std::string("devices/") + FIRST + "/firmwareVersion")));
  EXPECT_EQ(95, std::get<int>(updates.at(std::string("devices/") + SECOND + "/batteryLevel")));
  EXPECT_EQ(8u, updates.size());
}

TEST_F(DeviceManagerStoryTest, OnlyBrandNamesAreTakenAndANameIsOneEntry) {
  struct Case {
    const char* name;
    bool taken;
  };
  // The brand must stand at the start of the name, complete and in lower case; the bare brand with
  // nothing after it is enough.
  const std::array<Case, 6> cases{{{"orvel-1", true},
                                   {"orvel", true},
                                   {"Orvel-2", false},
                                   {"orve", false},
                                   {"my-orvel", false},
                                   {"orvel-1", true}}};
  // The counter gives every peripheral its own address, ending in 0 to 5. The repeated name is
  // therefore a different peripheral, and only the name makes it fall into the existing entry.
  int n = 0;
  for (const Case& c : cases)
    sim->AddPeripheral(Sensor(c.name, 0, 0, "AA:00:00:00:00:0" + std::to_string(n++)));
  manager->setAutoConnect(false);
  manager->RestartScan();
  engine.Advance(2.0);
  std::vector<std::string> names;
  for (const auto& device : manager->Devices()) names.push_back(device->Name());
  EXPECT_EQ((std::vector<std::string>{"orvel-1", "orvel"}), names);
  // The second "orvel-1" shares the first one's entry and address.
  EXPECT_EQ("AA:00:00:00:00:00", Find("orvel-1")->Address());
}

TEST_F(DeviceManagerStoryTest, ADroppedLinkEndsThroughTheWatchdog) {
  // The plugin's connection callbacks belong to the device connected last: its link loss is seen
  // at once and it stays listed; the first one's loss is only noticed by its data watchdog, which
  // forgets it and restarts the scan. Both come back by themselves.
  AddTwoSensors();
  struct Case {
    const char* name;
    bool seenAtOnce;
  };
  // The order of the cases matters. After the first round the second sensor has reconnected while
  // the first stayed up, so the second is again the one connected last and the first one's loss
  // still goes unseen.
  for (const Case c : std::array<Case, 2>{{{SECOND, true}, {FIRST, false}}}) {
    manager->setAutoConnect(true);
    ASSERT_TRUE(ConnectBoth(10.0)) << c.name;
    engine.Advance(1.0);
    // Held still while the loss is examined; auto-connect would start over at once.
    manager->setAutoConnect(false);
    // Holding the pointer keeps the old object alive even if the manager forgets it. A device
    // listed anew is then certain to have a different address in memory, which the pointer
    // comparisons below depend on.
    const std::shared_ptr<Device> device = Find(c.name);
    const int scansBefore = CallCount("androidBluetoothScanForPeripheralsWithServices");
    sim->DropLink(device->Address());
    // Long enough for a plugin callback to arrive but too short for the data watchdog; the further
    // 2 s below give the watchdog time to act.
    engine.Advance(0.3);
    EXPECT_EQ(c.seenAtOnce, device->ConnectionStatus == DEVICE_CONNECTION_STATUS::DISCONNECTED) << c.name;
    EXPECT_EQ(!c.seenAtOnce, manager->IsConnected()) << c.name;
    engine.Advance(2.0);
    EXPECT_EQ(DEVICE_CONNECTION_STATUS::DISCONNECTED, device->ConnectionStatus) << c.name;
    EXPECT_EQ(SENSOR_STATUS::UNSUBSCRIBED, device->sensor->SensorStatus()) << c.name;
    EXPECT_FALSE(manager->IsConnected()) << c.name;
    if (c.seenAtOnce) {
      EXPECT_EQ(device, Find(c.name)) << "kept in the list";
      EXPECT_EQ(scansBefore, CallCount("androidBluetoothScanForPeripheralsWithServices"));
    } else {
      EXPECT_NE(device, Find(c.name)) << "forgotten; the restarted scan lists it anew";
      EXPECT_EQ(scansBefore + 1, CallCount("androidBluetoothScanForPeripheralsWithServices"));
    }
    // Reconnected by auto-connect within its 10 s of counted time (frames of 1/60 s count half
    // of each 30-ms tick).
    manager->setAutoConnect(true);
    // At half speed 10 s of counted time take 20 s of engine time, which leaves 5 s for the
    // connection itself.
    EXPECT_TRUE(AdvanceUntil([&] { return manager->IsConnected(); }, 25.0)) << c.name;
  }
}

TEST_F(DeviceManagerStoryTest, AConnectionWithoutAnswerTimesOutAfterEightSeconds) {
  AddTwoSensors();
  // The simulator takes the connect request but does not answer it, so only the device's own
  // timeout can end the attempt.
  sim->SetConnectAnswered(firstAddress, false);
  std::vector<DEVICE_CONNECTION_STATUS> reported;
  manager->setAutoConnect(false);
  manager->RestartScan();
  ASSERT_TRUE(AdvanceUntil([&] { return Find(FIRST) != nullptr; }, 3.0));
  engine::LogCapture log;
  auto device = Find(FIRST);
  const int scansBefore = CallCount("androidBluetoothScanForPeripheralsWithServices");
  manager->ConnectToDevice(device);
  const double started = engine.clock().NowSeconds();
  // The wrapper goes in after ConnectToDevice, so the CONNECTING report made by that call is not
  // recorded. It passes every status on to the previous callback, because the manager would
  // otherwise not learn of the failure and could neither forget the device nor restart the scan.
  device->connectionStatusCallback = [inner = device->connectionStatusCallback,
                                      &reported](DEVICE_CONNECTION_STATUS s) {
    reported.push_back(s);
    inner(s);
  };
  // Just short of the limit the attempt must still be open; the wait that follows then finds the
  // end within 0.05 s of 8 s.
  engine.Advance(7.9);
  EXPECT_EQ(DEVICE_CONNECTION_STATUS::CONNECTING, device->ConnectionStatus);
  ASSERT_TRUE(
      AdvanceUntil([&] { return device->ConnectionStatus == DEVICE_CONNECTION_STATUS::DISCONNECTED; }, 1.0));
  EXPECT_NEAR(8.0, engine.clock().NowSeconds() - started, 0.05);
  // ERROR is only reported on the way. The state the device is left in is DISCONNECTED.
  EXPECT_EQ((std::vector<DEVICE_CONNECTION_STATUS>{DEVICE_CONNECTION_STATUS::ERROR,
                                                   DEVICE_CONNECTION_STATUS::DISCONNECTED}),
            reported);
  EXPECT_TRUE(log.Contains(std::string(FIRST) + " OrvelDevice connection attempt timed out"));
  // Forgotten; the restarted scan lists it anew.
  EXPECT_TRUE(AdvanceUntil([&] { return Find(FIRST) != nullptr; }, 3.0));
  EXPECT_NE(device, Find(FIRST));
  EXPECT_EQ(scansBefore + 1, CallCount("androidBluetoothScanForPeripheralsWithServices"));
}

TEST_F(DeviceManagerStoryTest, AnUnconfirmedSubscriptionTakesTheDeviceDown) {
  AddTwoSensors();
  // The link itself will open, but the subscription stays unconfirmed, so this failure comes one
  // stage later than an unanswered connection.
  sim->SetSubscriptionConfirmed(firstAddress, false);
  manager->setAutoConnect(false);
  manager->RestartScan();
  ASSERT_TRUE(AdvanceUntil([&] { return Find(FIRST) != nullptr; }, 3.0));
  auto device = Find(FIRST);
  std::vector<DEVICE_CONNECTION_STATUS> reported;
  const int scansBefore = CallCount("androidBluetoothScanForPeripheralsWithServices");
  manager->ConnectToDevice(device);
  device->connectionStatusCallback = [inner = device->connectionStatusCallback,
                                      &reported](DEVICE_CONNECTION_STATUS s) {
    reported.push_back(s);
    inner(s);
  };
  ASSERT_TRUE(AdvanceUntil([&] { return sim->IsConnected(firstAddress); }, 1.0));
  // Measured from the opening of the link, the device is still waiting after 1.5 s and has given
  // up by 2.5 s.
  engine.Advance(1.5);
  EXPECT_EQ(DEVICE_CONNECTION_STATUS::CONNECTING, device->ConnectionStatus);
  engine.Advance(1.0);
  EXPECT_EQ(DEVICE_CONNECTION_STATUS::DISCONNECTED, device->ConnectionStatus);
  EXPECT_EQ(SENSOR_STATUS::UNSUBSCRIBED, device->sensor->SensorStatus());
  // Unlike in the unanswered case, CONNECTING is reported again after the request: an open link
  // alone does not make the device connected, the subscription has to be confirmed first.
  EXPECT_EQ((std::vector<DEVICE_CONNECTION_STATUS>{DEVICE_CONNECTION_STATUS::CONNECTING,
                                                   DEVICE_CONNECTION_STATUS::ERROR,
                                                   DEVICE_CONNECTION_STATUS::DISCONNECTED}),
            reported);
  EXPECT_NE(device, Find(FIRST)) << "reported through the error path and forgotten";
  EXPECT_FALSE(sim->IsConnected(firstAddress)) << "the open link is released";
  EXPECT_EQ(scansBefore + 1, CallCount("androidBluetoothScanForPeripheralsWithServices"));
  EXPECT_NE(nullptr, Find(FIRST)) << "found again by the restarted scan";
}

TEST_F(DeviceManagerStoryTest, AThirdSensorIsRefusedWhileThePairIsFull) {
  AddTwoSensors();
  const std::string third = sim->AddPeripheral(Sensor("orvel-77AA"));
  ASSERT_TRUE(ConnectBoth(10.0));
  engine.Advance(12.0);
  EXPECT_EQ(DEVICE_CONNECTION_STATUS::DISCONNECTED, Status("orvel-77AA"));
  EXPECT_TRUE(manager->IsDeviceConnectionLimitReached());
  // An explicit request is refused just like auto-connect. The zero call count below covers both,
  // as it spans the whole scenario.
  manager->ConnectToDevice(Find("orvel-77AA"));
  engine.Advance(1.0);
  EXPECT_EQ(0, CallCount("androidBluetoothConnectToPeripheral(" + third));
  EXPECT_TRUE(manager->IsConnected());
}

TEST(DeviceManagerUnitStoryTest, OneDualOrLinearUnitIsAWholePair) {
  struct Case {
    int type;
    float expectedPosition;
  };
  // Each type gets a scenario of its own, so no device or position carries over from one unit to
  // the next.
  for (const Case c : std::array<Case, 2>{{{7, 0.0f}, {8, 1.0f}}}) {
    SensorScenario story;
    const std::string address = story.sim->AddPeripheral(Sensor("orvel-UNIT", 0, c.type));
    story.sim->SetMovement(std::make_shared<ScriptedElbow>([](double) { return 90.0f; }));
    story.manager->RestartScan();
    ASSERT_TRUE(story.AdvanceUntil([&] { return story.manager->IsConnected(); }, 10.0)) << c.type;
    story.engine.Advance(1.0);
    DevicePair& pair = story.manager->GetDevicePair(0);
    // This status says that the pair is complete, not that two device objects exist. With a single
    // unit Device2 is null, so code must not take the status as leave to dereference it.
    EXPECT_EQ(DEVICE_PAIR_CONNECTION_STATUS::TWO_CONNECTED_DEVICES, pair.ConnectionStatus());
    EXPECT_EQ(nullptr, pair.Device2());
    if (c.type == 7) {
      // This unit supplies the difference between both halves by itself, but it still needs start
      // and end positions before the pair is ready.
      EXPECT_NEAR(90.0f, Angle(pair.qRawDiff, IDENTITY_QUATERNION), 0.05f);
      EXPECT_EQ(DEVICE_PAIR_READY_STATUS::NO_POSITIONS_SET, pair.ReadyStatus());
    } else {
      // No position was set here, yet the pair counts as ready, because this unit delivers a
      // linear position directly.
      EXPECT_EQ(DEVICE_PAIR_READY_STATUS::START_N_END_SET, pair.ReadyStatus());
      EXPECT_TRUE(story.manager->ArePairsReady());
      EXPECT_EQ(c.expectedPosition, story.manager->GetLinearPosition(0));
      // 700 s is well past the 600 s after which set positions expire, but this unit's settings do
      // not age. Steps of 0.5 s keep it to about 1400 frames.
      story.engine.Advance(700.0, 0.5);
      EXPECT_FALSE(story.manager->isSettingsExpired());
    }
  }
}

TEST_F(DeviceManagerStoryTest, RestartScanKeepsAConnectedDevice) {
  AddTwoSensors();
  ASSERT_TRUE(ConnectBoth(10.0));
  // Both baselines are taken after connecting, so only the calls made by RestartScan are compared.
  // With a device connected it stops the scan once and must not use the plugin's disconnect-all
  // call, which would end the running session.
  const int stops = CallCount("androidBluetoothStopScan");
  const int disconnects = CallCount("androidBluetoothDisconnectAll");
  manager->RestartScan();
  engine.Advance(0.5);
  EXPECT_EQ(disconnects, CallCount("androidBluetoothDisconnectAll"));
  EXPECT_EQ(stops + 1, CallCount("androidBluetoothStopScan"));
  EXPECT_TRUE(manager->IsConnected());
  EXPECT_EQ(2u, manager->Devices().size());
}

TEST_F(DeviceManagerStoryTest, BluetoothInitialisationIsRetriedEveryTwoSeconds) {
  // The first two attempts fail and the third succeeds.
  sim->FailInitialize(2);
  manager->RestartScan();  // asked for before Bluetooth is up
  // Less than the retry interval, so only the first attempt has been made.
  engine.Advance(1.9);
  EXPECT_FALSE(manager->IsBluetoothEnabled());
  EXPECT_EQ(1, CallCount("androidBluetoothInitialize"));
  // Two seconds of counted time each (frames of 1/60 s count half of each 30-ms tick).
  EXPECT_TRUE(AdvanceUntil([&] { return manager->IsBluetoothEnabled(); }, 10.0));
  // One failed first call and two retries. The retries need 2 x 2 s of counted time, about 8 s at
  // half speed, which fits the 10 s allowed above.
  EXPECT_EQ(3, CallCount("androidBluetoothInitialize"));
  // The pending restart is carried out once Bluetooth is up.
  EXPECT_TRUE(AdvanceUntil([&] { return manager->IsScanning(); }, 1.0));
}

}  // namespace
}  // namespace OrvelConnect
