#include "device/Device.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "device/AppLink.h"
#include "device/BlueToothInitialiserScript.h"
#include "device/BluetoothLEHardwareInterface.h"
#include "device/DeviceInfo.h"
#include "device/DeviceManagerLink.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/TestEngine.h"
#include "platform/ble/BlePluginFactory.h"
#include "platform/ble/SimulatedBlePlugin.h"

namespace OrvelConnect {
namespace {

// Stands in for the device manager: records which report each disconnection took.
class RecordingManager : public DeviceManagerLink {
 public:
  // Registers itself as the one manager in use; the destructor clears the pointer so that it never
  // outlives the object.
  RecordingManager() { instance = this; }
  ~RecordingManager() { instance = nullptr; }
  void DisconnectDevice(Device& device) override { reports.push_back("user " + device.Name()); }
  void ErrorDisconnectDevice(Device& device) override { reports.push_back("error " + device.Name()); }
  std::vector<std::string> reports;
};

// One real device over the simulated plugin; the test drives the device ticks itself.
class DeviceTest : public ::testing::Test {
 protected:
  // The simulated plugin and its peripheral are in place before the initialiser starts. The device
  // is made last, since it needs the address the plugin hands out.
  DeviceTest() {
    sim = platform::SimulatedBlePlugin::Install();
    platform::SimulatedPeripheral sensor;
    sensor.name = "orvel-3F2A";
    sensor.sensorType = 0;
    address = sim->AddPeripheral(sensor);
    engine::GameObject::Create("BluetoothStartup")->AddComponent<BlueToothInitialiserScript>();
    BluetoothLEHardwareInterface::Instance->Initialize(
        true, false, [] {}, [](const std::string&) {});
    // Gives the initialisation frames to finish before a test can connect.
    engine.RunFrames(3);
    device = std::make_shared<Device>(address, "orvel-3F2A");
  }
  // Runs before any member is destroyed, so the engine and the plugin still exist while the
  // initialiser is released.
  ~DeviceTest() override {
    BlueToothInitialiserScript::ReleaseCreated();
    platform::BlePluginFactory::Reset();
  }

  // Waits for the callback-driven connection by running frames, at most 60, and stops at the first
  // frame that finds the device connected. Every status reported on the way is collected for the
  // test.
  void Connect() {
    device->Connect([this](DEVICE_CONNECTION_STATUS s) { reported.push_back(s); });
    for (int i = 0; i < 60 && !device->IsConnected(); ++i) engine.RunFrames(1);
    ASSERT_TRUE(device->IsConnected());
    engine.RunFrames(5);  // the rest of the discovery and the first notifications
  }

  // Device ticks with a frame between each, as the manager's loop gives them.
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) {
      device->DeviceUpdate();
      // The frame lasts 0.03 s, so timers that count time run down by that much with each tick.
      engine.RunFrames(1, 0.03);
    }
  }

  // Counts calls whose text starts with the prefix. Callers include the opening bracket, so a
  // longer name that starts the same is not counted.
  int CallCount(const std::string& prefix) const {
    int count = 0;
    for (const auto& call : sim->Calls()) count += call.rfind(prefix, 0) == 0;
    return count;
  }

  // The engine comes first so that it is destroyed last, after the device and the manager.
  engine::TestEngine engine;
  RecordingManager manager;
  std::shared_ptr<platform::SimulatedBlePlugin> sim;
  std::string address;
  std::shared_ptr<Device> device;
  std::vector<DEVICE_CONNECTION_STATUS> reported;
};

TEST_F(DeviceTest, ConnectsOnceTheSubscriptionIsConfirmed) {
  Connect();
  // The whole list is compared, so a repeated or additional status fails as well.
  EXPECT_EQ((std::vector<DEVICE_CONNECTION_STATUS>{DEVICE_CONNECTION_STATUS::CONNECTING,
                                                   DEVICE_CONNECTION_STATUS::CONNECTED}),
            reported);
  EXPECT_TRUE(device->statusLED->IsReady);
  EXPECT_TRUE(device->connectionMaintenance->IsReady);
  EXPECT_TRUE(device->connectionMaintenance->RunConnectionUpdate);
  EXPECT_FALSE(device->IsLocked());
  engine.RunFrames(5);
  EXPECT_EQ(SENSOR_STATUS::CALIBRATED, device->sensor->SensorStatus());
  EXPECT_EQ(DEVICE_READY_STATUS::CONNECTED_SUBSCRIBED_CALIBATED, device->ReadyStatus);
  // A second connect while connected is ignored.
  device->Connect([](DEVICE_CONNECTION_STATUS) { FAIL() << "not kept"; });
  // Gives a wrongly accepted second connect the chance to reach the plugin before the calls are
  // counted.
  engine.RunFrames(2);
  EXPECT_EQ(1, CallCount("androidBluetoothConnectToPeripheral("));
}

TEST_F(DeviceTest, DisconnectWhileConnectingDoesNothing) {
  device->Connect([this](DEVICE_CONNECTION_STATUS s) { reported.push_back(s); });
  // Called before any frame has run, while the connection is still being made. It must neither
  // change the status nor keep the connection from completing.
  device->Disconnect(false);
  EXPECT_EQ(DEVICE_CONNECTION_STATUS::CONNECTING, device->ConnectionStatus);
  for (int i = 0; i < 60 && !device->IsConnected(); ++i) engine.RunFrames(1);
  EXPECT_TRUE(device->IsConnected());
  EXPECT_TRUE(manager.reports.empty());
}

TEST_F(DeviceTest, AUserDisconnectUnsubscribesAndReleasesTheLink) {
  Connect();
  device->Disconnect(false);
  EXPECT_EQ(DEVICE_CONNECTION_STATUS::DISCONNECTED, device->ConnectionStatus);
  EXPECT_EQ(DEVICE_READY_STATUS::DISCONNECTED, device->ReadyStatus);
  EXPECT_EQ(SENSOR_STATUS::UNSUBSCRIBED, device->sensor->SensorStatus());
  EXPECT_FALSE(device->statusLED->IsReady);
  EXPECT_FALSE(device->connectionMaintenance->RunConnectionUpdate);
  EXPECT_EQ(DEVICE_CONNECTION_STATUS::DISCONNECTED, reported.back());
  EXPECT_EQ(std::vector<std::string>{"user orvel-3F2A"}, manager.reports);
  EXPECT_EQ(1, CallCount("androidUnsubscribeCharacteristic("));
  EXPECT_EQ(1, CallCount("androidBluetoothDisconnectPeripheral("));
  // The decoded values stay for the next connection.
  EXPECT_EQ(6, device->FirmwareVersion());
  // No watchdog is left running.
  engine.Advance(3.0);
  EXPECT_EQ(std::vector<std::string>{"user orvel-3F2A"}, manager.reports);
}

TEST_F(DeviceTest, OnlyTheLastColourIsWrittenAndOnlyOnceTheLedIsKnown) {
  device->SetDeviceLED(255, 0, 0, 100, 100);  // before the LED characteristic is known: dropped
  Connect();
  // The early colour was not queued either, or it would be waiting here after the connection.
  EXPECT_FALSE(device->statusLED->needColourUpdate);
  device->SetDeviceLED(0, 255, 0, 100, 100);
  // The times are divided by 10 before clamping: 5000 gives 500, cut to 255, and 20 gives 2. This
  // call replaces the green one still waiting, which is never written.
  device->SetDeviceLED(300, -4, 128, 5000, 20);  // clamped: 255, 0, 128; on 255 (×10 ms), off 2
  device->connectionMaintenance->connectionUpdateTimer = 100.0f;  // keep-alive out of the way
  // Nine ticks are not enough for a write; the colour goes out only in the ticks that follow,
  // which also leave time for its acknowledgement.
  Ticks(9);
  EXPECT_TRUE(sim->LedColours(address).empty());
  Ticks(11);
  EXPECT_EQ((std::vector<platform::SimulatedLedColour>{{255, 0, 128, 255, 2}}), sim->LedColours(address));
  EXPECT_FALSE(device->statusLED->needColourUpdate);
}

TEST_F(DeviceTest, AColourWhoseAcknowledgementWentElsewhereIsWrittenAgain) {
  Connect();
  device->SetDeviceLED(0.0f, 0.0f, 1.0f, 300, 300);
  // The keep-alive write follows the LED's in the same tick and takes the shared acknowledgement.
  device->connectionMaintenance->connectionUpdateTimer = -1.0f;
  // One tick short of a write, so the colour and the keep-alive go out together.
  device->statusLED->timerCounter = 9;
  Ticks(1);
  EXPECT_EQ(1u, sim->LedColours(address).size());
  engine.RunFrames(3);
  // The colour has reached the peripheral but was not acknowledged as such, so it stays pending
  // and is sent again after ten more ticks.
  EXPECT_TRUE(device->statusLED->needColourUpdate);
  Ticks(10);
  EXPECT_EQ(2u, sim->LedColours(address).size());
  engine.RunFrames(2);
  EXPECT_FALSE(device->statusLED->needColourUpdate);
}

TEST_F(DeviceTest, TheLockHoldsTheKeepAliveBack) {
  Connect();
  // Each notification sets and clears the lock itself: the stream is held while the test holds it.
  sim->SetSilent(address, true);
  engine.RunFrames(3);
  const int before = sim->KeepAliveCount(address);
  // Runs out within the first tick of 0.03 s.
  device->connectionMaintenance->connectionUpdateTimer = 0.01f;
  device->Lock();
  Ticks(5);
  EXPECT_EQ(before, sim->KeepAliveCount(address));
  // The timer goes on below zero while the lock is held, so the write is put off and not lost: one
  // tick after unlocking is enough to send it.
  EXPECT_LT(device->connectionMaintenance->connectionUpdateTimer, 0.0f);
  device->Unlock();
  Ticks(1);
  engine.RunFrames(2);
  EXPECT_EQ(before + 1, sim->KeepAliveCount(address));
  // Sending starts the full interval again.
  EXPECT_EQ(DeviceConnectionMaintenance::CONNECTION_UPDATE_TIME,
            device->connectionMaintenance->connectionUpdateTimer);
}

TEST_F(DeviceTest, ShortPacketsAreRefusedUntilTheWatchdogTakesTheDeviceDown) {
  Connect();
  engine::LogCapture log;
  // 12 bytes where 20 are needed: the link stays up and packets keep coming, but none can be
  // decoded.
  sim->SetPacketLength(address, 12);
  engine.RunFrames(3);  // packets already on their way
  const int battery = device->BatteryPercentage();
  // Set by hand to a valid rotation, so any packet that was still decoded would overwrite it.
  device->sensor->quaternion = engine::Quaternion{0.6f, 0.0f, 0.0f, 0.8f};
  engine.Advance(1.0);
  EXPECT_EQ(1, log.Count("sensor packet refused")) << "one line, not one per packet";
  EXPECT_EQ((engine::Quaternion{0.6f, 0.0f, 0.0f, 0.8f}), device->sensor->quaternion);
  EXPECT_EQ(battery, device->BatteryPercentage());
  EXPECT_FALSE(device->IsLocked());
  // About 2.5 s without a usable packet in all. Refused packets do not count as a sign of life, so
  // the watchdog ends the connection and reports an error, not a user's disconnect.
  engine.Advance(1.5);
  EXPECT_EQ(DEVICE_CONNECTION_STATUS::DISCONNECTED, device->ConnectionStatus);
  EXPECT_EQ(std::vector<std::string>{"error orvel-3F2A"}, manager.reports);
}

TEST_F(DeviceTest, StatusRecordOnlyWhileConnected) {
  DeviceInfo record("orvel-3F2A");
  EXPECT_TRUE(record.isEnabled);
  EXPECT_TRUE(record.GetUpdateData().empty());
  record.SetDevice(device);
  // Knowing the device is not enough; the record stays empty until the connection is up.
  EXPECT_TRUE(record.GetUpdateData().empty());
  Connect();
  AppLink::instance().userId = [] { return std::string("uid-42"); };
  AppLink::instance().unixTimeNow = [] { return std::int64_t{1700000000}; };
  const auto data = record.GetUpdateData();
  // Cleared before the first assertion that can end the test, because the link object is shared
  // and its functions would otherwise stay set for later tests.
  AppLink::instance().userId = nullptr;
  AppLink::instance().unixTimeNow = nullptr;
  // Checked first so that the entries looked up below are the complete set.
  ASSERT_EQ(4u, data.size());
  EXPECT_EQ(6, std::get<int>(data.at("devices/orvel-3F2A/firmwareVersion")));
  EXPECT_EQ(device->BatteryPercentage(), std::get<int>(data.at("devices/orvel-3F2A/batteryLevel")));
  EXPECT_EQ("uid-42", std::get<std::string>(data.at("devices/orvel-3F2A/lastUser")));
  EXPECT_EQ(1700000000, std::get<std::int64_t>(data.at("devices/orvel-3F2A/lastUpdated")));
  // The record must not keep the device alive itself, or it would go on reporting a connected one.
  device.reset();  // a forgotten device reports nothing
  EXPECT_TRUE(record.GetUpdateData().empty());
}

TEST(DeviceStatusTest, SensorStatusDrivesReadiness) {
  engine::TestEngine engine;
  auto device = std::make_shared<Device>("AA:00:00:00:00:09", "orvel09");
  struct Case {
    SENSOR_STATUS set;
    DEVICE_READY_STATUS ready;
  };
  // One device goes through all rows in order. The subscribing row expects the same readiness as
  // the calibrated row before it, and the last row leaves the status that the repeat below relies
  // on.
  const std::array<Case, 7> cases{{
      {SENSOR_STATUS::CALIBRATED, DEVICE_READY_STATUS::CONNECTED_SUBSCRIBED_CALIBATED},
      {SENSOR_STATUS::SUBSCRIBING, DEVICE_READY_STATUS::CONNECTED_SUBSCRIBED_CALIBATED},
      {SENSOR_STATUS::RECEIVING, DEVICE_READY_STATUS::CONNECTED_SUBSCRIBED},
      {SENSOR_STATUS::ERROR, DEVICE_READY_STATUS::DISCONNECTED},
      {SENSOR_STATUS::UNSUBSCRIBING, DEVICE_READY_STATUS::DISCONNECTED},
      {SENSOR_STATUS::UNSUBSCRIBED, DEVICE_READY_STATUS::CONNECTED},
      {SENSOR_STATUS::SUBSCRIBED, DEVICE_READY_STATUS::CONNECTED_SUBSCRIBED},
  }};
  for (const Case& c : cases) {
    device->sensor->SensorStatus(c.set);
    EXPECT_EQ(c.ready, device->ReadyStatus) << ToString(c.set);
  }
  // Setting the status it already has changes nothing.
  device->ReadyStatus = DEVICE_READY_STATUS::DISCONNECTED;
  // Handled as a change, this would have set the readiness back to subscribed.
  device->sensor->SensorStatus(SENSOR_STATUS::SUBSCRIBED);
  EXPECT_EQ(DEVICE_READY_STATUS::DISCONNECTED, device->ReadyStatus);
}

TEST(DeviceStatusTest, ASimulatedDeviceConnectsAtOnce) {
  engine::TestEngine engine;
  auto device = std::make_shared<Device>("orvelSim");
  EXPECT_EQ("orvelSim", device->Address());
  EXPECT_FALSE(device->statusLED);
  std::vector<DEVICE_CONNECTION_STATUS> reported;
  device->Connect([&](DEVICE_CONNECTION_STATUS s) { reported.push_back(s); });
  // No frame has run, and connecting is not reported first: the callback comes from within
  // Connect.
  EXPECT_EQ(std::vector<DEVICE_CONNECTION_STATUS>{DEVICE_CONNECTION_STATUS::CONNECTED}, reported);
  EXPECT_EQ(DEVICE_READY_STATUS::CONNECTED, device->ReadyStatus);
  // A simulated device has no LED component, so the tick and the colour call have to cope without
  // one.
  device->DeviceUpdate();
  device->SetDeviceLED(1, 2, 3, 4, 5);
  device->Disconnect(false);
  EXPECT_EQ(DEVICE_CONNECTION_STATUS::DISCONNECTED, device->ConnectionStatus);
  EXPECT_EQ(DEVICE_READY_STATUS::DISCONNECTED, device->ReadyStatus);
}

TEST(DeviceComponentTest, ExpectedUuidsInBothForms) {
  struct Case {
    bool shortForm;
    const char* sensorService;
    const char* ledCharacteristic;
  };
  const std::array<Case, 2> cases{
      {{false, "0000b055-0000-1000-8000-00805f9b34fb", "000007ed-0000-1000-8000-00805f9b34fb"},
       {true, "B055", "07ED"}}};
  for (const Case& c : cases) {
    // Shared by all components and read when a device is made, so it has to be set before the
    // constructor runs.
    DeviceComponent::useShortUuids = c.shortForm;
    Device device("AA:00:00:00:00:0A", "orvel0A");
    // Worked out while the flag still has this case's value, so that it takes the same form as the
    // device's own identifiers.
    const std::string keepAlive = DeviceComponent::ExpectedUuid("47ee");
    // Put back before the checks, so that later tests get the long form.
    DeviceComponent::useShortUuids = false;
    EXPECT_EQ(c.sensorService, device.sensor->expectedServiceAddress);
    EXPECT_EQ(c.ledCharacteristic, device.statusLED->expectedCharacteristicAddress);
    // The keep-alive characteristic belongs to the LED's service, so that pair is accepted.
    EXPECT_TRUE(device.connectionMaintenance->IsCorrectServiceCharacteristic(
        device.statusLED->expectedServiceAddress, keepAlive));
    // The right characteristic under another service is refused: both parts have to match.
    EXPECT_FALSE(device.sensor->IsCorrectServiceCharacteristic(device.statusLED->expectedServiceAddress,
                                                               device.sensor->expectedCharacteristicAddress));
  }
}

}  // namespace
}  // namespace OrvelConnect
