// The device manager on the BlueZ backend, end to end against the mock: two sensors found,
// connected into one player's pair, streaming with LED and keep-alive writes, one link dropped
// and the sensor connected again.

#include <gtest/gtest.h>

#include "bluez/BluezFixture.h"
#include "device/AppLink.h"
#include "device/BluetoothLEHardwareInterfaceScript.h"
#include "engine/Dispatcher.h"
#include "engine/TestEngine.h"
#include "motion/DeviceManager.h"
#include "platform/ble/BlePluginFactory.h"
#include "platform/ble/BluezBlePlugin.h"

namespace {

using namespace bluez_mock;
using OrvelConnect::BluetoothLEHardwareInterfaceScript;
using OrvelConnect::DeviceManager;

class BluezDeviceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus.address().empty()) << bus.error();
    StartBluez();

    platform::BluezOptions options;
    options.busAddress = bus.address();
    platform::BlePluginFactory::Install(std::make_shared<platform::BluezBlePlugin>(options));
    OrvelConnect::AppLink::instance().userId = [] { return std::string("clinician-1"); };
    ble = std::make_unique<BluetoothLEHardwareInterfaceScript>();
    manager = DeviceManager::Create();
  }

  // bluetoothd with the two sensors and someone they do not own (never touched).
  void StartBluez() {
    mock = std::make_unique<MockBluez>(bus.address());
    ASSERT_TRUE(mock->ok());
    mock->AddSensor(Sensor(SENSOR_A, "orvelA1"));
    mock->AddSensor(Sensor(SENSOR_B, "orvelB2"));
    mock->AddSensor(Sensor(HEADSET, "Headset"));
    mock->ConnectElsewhere(HEADSET);
  }

  void TearDown() override {
    OrvelConnect::AppLink::instance().userId = nullptr;
    ble.reset();
    BluetoothLEHardwareInterfaceScript::_android.reset();
    platform::BlePluginFactory::Reset();
  }

  // One frame of a running session: every sensor that notifies sends a packet, then the
  // frame runs once something reached the main loop, or after a few milliseconds. The sensor
  // watchdogs count manual-clock time, so each frame leaves the real bus some real time.
  void Frame() {
    for (const auto& address : {SENSOR_A, SENSOR_B}) {
      if (mock->IsNotifying(address)) mock->Notify(address, Packet());
    }
    WaitUntil([] { return engine::MainThreadDispatcher::pending() > 0; }, std::chrono::milliseconds(5));
    engine.RunFrames(1);
  }

  // Runs frames until `done`, at most `maxFrames` (60 a second of the manual clock).
  bool RunUntil(const std::function<bool()>& done, int maxFrames) {
    for (int frame = 0; frame < maxFrames; ++frame) {
      if (done()) return true;
      Frame();
    }
    return done();
  }

  bool Connected(const std::string& address) {
    for (const auto& device : manager->Devices()) {
      if (device->Address() == address) return device->IsConnected();
    }
    return false;
  }

  int ConnectCalls(const std::string& address) { return Calls("Connect " + address); }
  int Calls(const std::string& call) {
    auto calls = mock->calls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
  }

  PrivateBus bus;
  std::unique_ptr<MockBluez> mock;
  engine::TestEngine engine;
  std::unique_ptr<BluetoothLEHardwareInterfaceScript> ble;
  DeviceManager* manager = nullptr;
};

TEST_F(BluezDeviceManagerTest, TwoSensorsConnectStreamAndOneComesBackAfterItsLinkDrops) {
  ASSERT_TRUE(RunUntil([&] { return manager->IsConnected(); }, 60 * 60));
  EXPECT_TRUE(Connected(SENSOR_A));
  EXPECT_TRUE(Connected(SENSOR_B));
  EXPECT_EQ(manager->Devices().size(), 2u);

  // Streaming for a few seconds: the sensors stay up, decoded, and get their writes.
  ASSERT_FALSE(RunUntil([&] { return !manager->IsConnected(); }, 5 * 60));
  for (const auto& device : manager->Devices()) {
    EXPECT_EQ(device->BatteryPercentage(), 90) << device->Name();
    EXPECT_EQ(device->FirmwareVersion(), 5) << device->Name();
    EXPECT_TRUE(device->IsCalibrated()) << device->Name();
  }
  auto writes = mock->writes();
  for (const auto& address : {SENSOR_A, SENSOR_B}) {
    bool keptAlive = std::any_of(writes.begin(), writes.end(), [&](const MockWrite& w) {
      return w.address == address && w.characteristic == KEEP_ALIVE_CHARACTERISTIC &&
             w.value == std::vector<uint8_t>{1} && w.type == "request";
    });
    EXPECT_TRUE(keptAlive) << address;
  }

  // A goes out of range: it is taken down and, once heard again, connected again.
  mock->DropLink(SENSOR_A);
  ASSERT_TRUE(RunUntil([&] { return !Connected(SENSOR_A); }, 10 * 60));
  EXPECT_TRUE(Connected(SENSOR_B));
  ASSERT_TRUE(RunUntil([&] { return manager->IsConnected(); }, 60 * 60));
  EXPECT_TRUE(Connected(SENSOR_A));
  EXPECT_TRUE(Connected(SENSOR_B));
  EXPECT_EQ(ConnectCalls(SENSOR_A), 2);
  EXPECT_EQ(ConnectCalls(SENSOR_B), 1);
  EXPECT_EQ(ConnectCalls(HEADSET), 0);
  EXPECT_TRUE(mock->IsConnected(HEADSET));
}

TEST_F(BluezDeviceManagerTest, BothSensorsStreamAgainAfterTheBluetoothServiceWasAwayHalfAMinute) {
  ASSERT_TRUE(RunUntil([&] { return manager->IsConnected(); }, 60 * 60));
  mock.reset();
  // Half a minute without bluetoothd, in frames of 0.1 s: nothing crosses the bus meanwhile but
  // the loss itself. The device layer restarts its scan in this time.
  for (int frame = 0; frame < 300; ++frame) {
    WaitUntil([] { return engine::MainThreadDispatcher::pending() > 0; }, std::chrono::milliseconds(2));
    engine.RunFrames(1, 0.1);
  }
  EXPECT_FALSE(manager->IsConnected());
  EXPECT_TRUE(manager->IsScanning());
  StartBluez();
  ASSERT_TRUE(RunUntil([&] { return manager->IsConnected(); }, 60 * 60));
  EXPECT_TRUE(Connected(SENSOR_A));
  EXPECT_TRUE(Connected(SENSOR_B));
}

TEST_F(BluezDeviceManagerTest, AConnectionLeftUnansweredIsCalledOffWhenTheDeviceGivesUp) {
  // BlueZ's own time-out lies seconds of real time away; the device layer's 8 s of the manual
  // clock pass first, and BlueZ is told to stop trying then.
  mock->SetConnectReply(SENSOR_A, Reply::HOLD);
  mock->SetConnectReply(SENSOR_B, Reply::HOLD);
  ASSERT_TRUE(RunUntil([&] { return ConnectCalls(SENSOR_A) + ConnectCalls(SENSOR_B) == 1; }, 60 * 60));
  const std::string first = ConnectCalls(SENSOR_A) == 1 ? SENSOR_A : SENSOR_B;
  const double asked = engine.clock().NowSeconds();
  ASSERT_TRUE(RunUntil([&] { return Calls("Disconnect " + first) == 1; }, 9 * 60));
  EXPECT_NEAR(engine.clock().NowSeconds() - asked, 8.0, 0.2);
}

}  // namespace
