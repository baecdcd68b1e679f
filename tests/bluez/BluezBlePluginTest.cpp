// The BlueZ plugin inside the engine: answers reach the receiver object's method on the main
// loop, in order, and pausing holds them back without losing any.

#include "platform/ble/BluezBlePlugin.h"
#include "platform/ble/BluezText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <sdbus-c++/sdbus-c++.h>

#include "bluez/BluezFixture.h"
#include "engine/Behaviour.h"
#include "engine/Dispatcher.h"
#include "engine/GameObject.h"
#include "engine/Settings.h"
#include "engine/TestEngine.h"

namespace {

using namespace bluez_mock;
using platform::BluezBlePlugin;

// Plays the receiving side of the plugin's messages. It writes into a vector owned by the fixture,
// which must outlive the component.
class Recorder : public engine::Behaviour {
 public:
  explicit Recorder(std::vector<std::string>* into) : into_(into) {}
  void Awake() override {
    RegisterMessage(platform::BLE_RECEIVER_METHOD,
                    [this](const std::string& message) { into_->push_back(message); });
  }

 private:
  std::vector<std::string>* into_;
};

class BluezBlePluginTest : public ::testing::Test {
 protected:
  // The order matters: the mock needs the bus, and the receiver object has to exist under the
  // expected name before the plugin can send it an answer. A fatal failure here keeps the test
  // body from running.
  void SetUp() override {
    ASSERT_FALSE(bus.address().empty()) << bus.error();
    mock = std::make_unique<MockBluez>(bus.address());
    ASSERT_TRUE(mock->ok());
    MockSensor sensor = Sensor(SENSOR_A, "orvelA1");
    mock->AddSensor(sensor);
    engine::GameObject::Create(platform::BLE_RECEIVER_OBJECT)->AddComponent<Recorder>(&received);
    platform::BluezOptions options;
    // Without this the plugin would not be tied to the private bus on which the mock lives.
    options.busAddress = bus.address();
    plugin = std::make_unique<BluezBlePlugin>(options);
  }

  // Steps frames (with a short real pause for the D-Bus threads) until `done`, at most
  // `maxFrames` frames.
  bool PumpUntil(const std::function<bool()>& done, int maxFrames = 3000) {
    // The condition is tested before each frame, so one that already holds runs no frame, and once
    // more at the end so that the last frame counts. With the default of 3000 frames the limit is
    // at least three seconds of real time.
    for (int frame = 0; frame < maxFrames; ++frame) {
      if (done()) return true;
      engine.RunFrames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }

  bool Received(const std::string& message) {
    return std::find(received.begin(), received.end(), message) != received.end();
  }

  // Goes stage by stage, since a connect needs a sensor that was found and a subscription needs
  // its characteristic to be listed. `received` is emptied at the end, so tests can count from
  // zero.
  void ConnectAndSubscribe() {
    plugin->androidBluetoothInitialize(true, false);
    plugin->androidBluetoothScanForPeripheralsWithServices("", false);
    ASSERT_TRUE(PumpUntil([&] {
      // Only the start is compared, because the name, RSSI and advertising data follow the
      // address.
      return std::any_of(received.begin(), received.end(), [](const std::string& m) {
        return m.rfind("DiscoveredPeripheral~" + SENSOR_A, 0) == 0;
      });
    }));
    plugin->androidBluetoothConnectToPeripheral(SENSOR_A);
    ASSERT_TRUE(PumpUntil([&] {
      return Received("DiscoveredCharacteristic~" + SENSOR_A + "~" + SENSOR_SERVICE + "~" +
                      SENSOR_CHARACTERISTIC);
    }));
    plugin->androidSubscribeCharacteristic(SENSOR_A, "0000B055-0000-1000-8000-00805F9B34FB",
                                           "00002829-0000-1000-8000-00805F9B34FB");
    ASSERT_TRUE(PumpUntil([&] {
      return Received("DidUpdateNotificationStateForCharacteristic~" + SENSOR_A + "~" +
                      SENSOR_CHARACTERISTIC);
    }));
    received.clear();
  }

  // Members are destroyed from the bottom up: the plugin stops first, while the engine, the mock
  // and the bus it uses still exist, and `received` goes last because the recorder points to it.
  std::vector<std::string> received;
  PrivateBus bus;
  std::unique_ptr<MockBluez> mock;
  engine::TestEngine engine;
  std::unique_ptr<BluezBlePlugin> plugin;
};

TEST_F(BluezBlePluginTest, AnswersReachTheReceiverOnlyWhenAFrameRuns) {
  plugin->androidBluetoothInitialize(true, false);
  // No frame has run yet, so a pending entry shows that the answer is already waiting in the main
  // loop's queue. That makes the empty `received` below meaningful.
  ASSERT_TRUE(WaitUntil([] { return engine::MainThreadDispatcher::pending() > 0; }));
  EXPECT_TRUE(received.empty());
  engine.RunFrames(1);
  EXPECT_EQ(received, std::vector<std::string>{"Initialized"});
}

TEST_F(BluezBlePluginTest, NotificationsArriveInOrderAndPausingHoldsThemBack) {
  ConnectAndSubscribe();
  // Builds the whole message expected for a one-byte value; the byte 1, for example, becomes
  // `AQ==`.
  auto value = [](uint8_t n) {
    return "DidUpdateValueForCharacteristic~" + SENSOR_A + "~" + SENSOR_CHARACTERISTIC + "~" +
           platform::bluez::Base64Encode({n});
  };
  for (uint8_t n = 1; n <= 3; ++n) ASSERT_TRUE(mock->Notify(SENSOR_A, {n}));
  ASSERT_TRUE(PumpUntil([&] { return received.size() >= 3; }));
  EXPECT_EQ(received, (std::vector<std::string>{value(1), value(2), value(3)}));
  received.clear();

  // The call works as a switch: this one starts the pause and the same call further down ends it.
  plugin->androidBluetoothPause();
  for (uint8_t n = 4; n <= 6; ++n) ASSERT_TRUE(mock->Notify(SENSOR_A, {n}));
  plugin->Flush();
  // Held: frames pass and nothing arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  engine.RunFrames(30);
  EXPECT_TRUE(received.empty());

  plugin->androidBluetoothPause();
  ASSERT_TRUE(mock->Notify(SENSOR_A, {7}));
  // Waits for four messages: the three held ones and the 7 sent after the pause, which must not
  // overtake them.
  ASSERT_TRUE(PumpUntil([&] { return received.size() >= 4; }));
  EXPECT_EQ(received, (std::vector<std::string>{value(4), value(5), value(6), value(7)}));
}

TEST_F(BluezBlePluginTest, JoinedServiceListBecomesTheDiscoveryFilter) {
  plugin->androidBluetoothInitialize(true, false);
  ASSERT_TRUE(PumpUntil([&] { return Received("Initialized"); }));
  // The services come as one text joined with `|`. The short `B055` is expected in its full form
  // in the filter, next to the second UUID.
  plugin->androidBluetoothScanForPeripheralsWithServices("B055|000074bd-0000-1000-8000-00805f9b34fb", false);
  ASSERT_TRUE(WaitUntil([&] { return mock->IsDiscovering(); }));
  auto filter = mock->filter();
  // The order in which the filter's entries arrive is not part of the test, so they are sorted
  // before the comparison.
  std::sort(filter.begin(), filter.end());
  EXPECT_EQ(filter, (std::vector<std::string>{"Transport=le",
                                              "UUIDs=" + SENSOR_SERVICE + "," + OPERATIONAL_SERVICE + ","}));
}

TEST_F(BluezBlePluginTest, BusAndAdapterComeFromTheEnvironmentBeforeTheSettings) {
  struct Case {
    const char* environment;
    const char* setting;
    std::string expected;
  };
  // Nothing set, only the setting, then both. The last case shows that the environment wins.
  const Case cases[] = {
      {nullptr, nullptr, ""},
      {nullptr, "unix:path=/run/other-bus", "unix:path=/run/other-bus"},
      {"unix:path=/tmp/test-bus", "unix:path=/run/other-bus", "unix:path=/tmp/test-bus"},
  };
  // Each round either sets or removes all four values, so neither the previous case nor the
  // environment of the test run leaks in.
  for (const auto& c : cases) {
    if (c.environment) {
      setenv(BluezBlePlugin::BUS_ENVIRONMENT, c.environment, 1);
      setenv(BluezBlePlugin::ADAPTER_ENVIRONMENT, "hci7", 1);
    } else {
      unsetenv(BluezBlePlugin::BUS_ENVIRONMENT);
      unsetenv(BluezBlePlugin::ADAPTER_ENVIRONMENT);
    }
    if (c.setting) {
      engine::Settings::SetString(BluezBlePlugin::BUS_SETTING, c.setting);
      engine::Settings::SetString(BluezBlePlugin::ADAPTER_SETTING, "hci3");
    } else {
      engine::Settings::DeleteKey(BluezBlePlugin::BUS_SETTING);
      engine::Settings::DeleteKey(BluezBlePlugin::ADAPTER_SETTING);
    }
    auto options = BluezBlePlugin::OptionsFromSettings();
    EXPECT_EQ(options.busAddress, c.expected);
    // The adapter follows the same precedence: `hci7` from the environment, else `hci3` from the
    // setting, else no name.
    EXPECT_EQ(options.adapterName, c.environment ? "hci7" : c.setting ? "hci3" : "");
  }
  // The environment belongs to the whole process, so later tests would otherwise inherit these
  // values.
  unsetenv(BluezBlePlugin::BUS_ENVIRONMENT);
  unsetenv(BluezBlePlugin::ADAPTER_ENVIRONMENT);
}

}  // namespace

namespace {

// A plugin kept in a static (as the BLE operations keep theirs) with answers still arriving when
// the program exits: the exit must be clean, not a delivery into a queue already torn down.
TEST(BluezBlePluginExitTest, PluginKeptForTheWholeRunStopsCleanlyAtExit) {
  // This style starts the test program afresh for the child instead of only forking it, which
  // matters because a fork does not carry over threads other than the calling one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in the child. `std::exit` destroys the statics in reverse order of their
  // creation: plugin, mock, bus. The 200 advertisements, with RSSI values cycling from -40 to -69,
  // are there to keep answers arriving at that moment.
  EXPECT_EXIT(
      {
        // The mock, too, uses the D-Bus library until its own static goes: the library's store
        // is made first so that it is torn down last.
        { [[maybe_unused]] sdbus::Variant libraryReady(true); }
        static bluez_mock::PrivateBus bus;
        static bluez_mock::MockBluez mock(bus.address());
        mock.AddSensor(bluez_mock::Sensor(bluez_mock::SENSOR_A, "orvelA1"));
        platform::BluezOptions options;
        options.busAddress = bus.address();
        static auto plugin = std::make_shared<platform::BluezBlePlugin>(options);
        plugin->androidBluetoothInitialize(true, false);
        plugin->androidBluetoothScanForPeripheralsWithServices("", false);
        bluez_mock::WaitUntil([] { return mock.IsDiscovering(); });
        for (int i = 0; i < 200; ++i)
          mock.Advertise(bluez_mock::SENSOR_A, static_cast<int16_t>(-40 - i % 30));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
