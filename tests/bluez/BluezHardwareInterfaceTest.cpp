// The BlueZ backend under the device layer's BLE operations: every callback the device layer
// registers is reached, with the address and UUID texts it compares.

#include <gtest/gtest.h>

#include <cstdio>

#include "bluez/BluezFixture.h"
#include "device/BluetoothLEHardwareInterfaceScript.h"
#include "engine/TestEngine.h"
#include "platform/ble/BlePluginFactory.h"
#include "platform/ble/BluezBlePlugin.h"

namespace {

using namespace bluez_mock;
using OrvelConnect::BluetoothLEHardwareInterfaceScript;
using OrvelConnect::Bytes;

// Two upper-case digits per byte with no separators, so the bytes 0x08, 0x09, 0x6F give "08096F".
// The tests compare this text exactly, so the letter case matters.
std::string Hex(const Bytes& bytes) {
  std::string out;
  // Two digits plus the terminating null that snprintf writes for each byte.
  char digits[3];
  for (uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", b);
    out += digits;
  }
  return out;
}

// Every callback handed to the device layer appends one line of text to `events`; the tests step
// frames until an awaited line turns up and can then compare the whole sequence.
class BluezHardwareInterfaceTest : public ::testing::Test {
 protected:
  // Called by each test instead of running as SetUp, because the adapter's power state has to be
  // chosen when the mock is built.
  void Start(bool adapterPowered = true) {
    ASSERT_FALSE(bus.address().empty()) << bus.error();
    mock = std::make_unique<MockBluez>(bus.address(), adapterPowered);
    ASSERT_TRUE(mock->ok());
    mock->AddSensor(Sensor(SENSOR_A, "orvelA1"));
    platform::BluezOptions options;
    options.busAddress = bus.address();
    platform::BlePluginFactory::Install(std::make_shared<platform::BluezBlePlugin>(options));
    ble = std::make_unique<BluetoothLEHardwareInterfaceScript>();
  }

  // `_android` and the installed plugin are static state that outlives the fixture. Without these
  // resets the next test would start with a plugin set up for this test's private bus.
  void TearDown() override {
    ble.reset();
    BluetoothLEHardwareInterfaceScript::_android.reset();
    platform::BlePluginFactory::Reset();
  }

  // Steps frames (with a short real pause for the D-Bus threads) until `event` was recorded.
  bool PumpUntil(const std::string& event, int maxFrames = 3000) {
    for (int frame = 0; frame < maxFrames; ++frame) {
      // The whole list is searched, not just new entries, so waiting for a text that was already
      // recorded returns at once.
      if (std::find(events.begin(), events.end(), event) != events.end()) return true;
      engine.RunFrames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // Success and failure land in the same list, so a test waits for either outcome with PumpUntil.
  void Initialize() {
    ble->Initialize(
        true, false, [this] { events.push_back("initialized"); },
        [this](const std::string& error) { events.push_back("error " + error); });
  }

  void Connect(const std::string& address) {
    // The last callback outlives the connecting phase: it reports the end of the link, whether the
    // sensor dropped it or a disconnect was requested.
    ble->ConnectToPeripheral(
        address, [this](const std::string& a) { events.push_back("connected " + a); },
        [this](const std::string& a, const std::string& s) { events.push_back("service " + a + " " + s); },
        [this](const std::string& a, const std::string& s, const std::string& c) {
          events.push_back("characteristic " + a + " " + s + " " + c);
        },
        [this](const std::string& a) { events.push_back("link lost " + a); });
  }

  void Scan() {
    ble->ScanForPeripheralsWithServices(
        {}, [this](const std::string& a, const std::string& n) { events.push_back("found " + a + " " + n); },
        [this](const std::string& a, const std::string&, int rssi, const Bytes& data) {
          events.push_back("advertised " + a + " " + std::to_string(rssi) + " " + Hex(data));
        },
        false);
  }

  // Declared first and so destroyed last, after `ble`, whose callbacks append to it.
  std::vector<std::string> events;
  PrivateBus bus;
  std::unique_ptr<MockBluez> mock;
  engine::TestEngine engine;
  std::unique_ptr<BluetoothLEHardwareInterfaceScript> ble;
};

TEST_F(BluezHardwareInterfaceTest, WholeSequenceReachesTheDeviceLayersCallbacks) {
  Start();
  Initialize();
  ASSERT_TRUE(PumpUntil("initialized"));
  Scan();
  // The payload is one advertising field: length 08, type 09 (complete local name), then the seven
  // letters of "orvelA1" as 6F 72 76 65 6C 41 31.
  ASSERT_TRUE(PumpUntil("advertised " + SENSOR_A + " -60 08096F7276656C4131"));
  // Further scan results would add lines to `events` and break the exact comparison at the end.
  ble->StopScan();
  Connect(SENSOR_A);
  ASSERT_TRUE(
      PumpUntil("characteristic " + SENSOR_A + " " + OPERATIONAL_SERVICE + " " + KEEP_ALIVE_CHARACTERISTIC));

  // The device layer passes the texts it compares; the plugin is handed them in upper case.
  ble->SubscribeCharacteristicWithDeviceAddress(
      SENSOR_A, SENSOR_SERVICE, SENSOR_CHARACTERISTIC,
      [this](const std::string& a, const std::string& c) { events.push_back("subscribed " + a + " " + c); },
      [this](const std::string& a, const std::string& c, const Bytes& data) {
        events.push_back("value " + a + " " + c + " " + Hex(data));
      });
  ASSERT_TRUE(PumpUntil("subscribed " + SENSOR_A + " " + SENSOR_CHARACTERISTIC));
  // Sent only after the subscription is confirmed, since a sensor notifies just its subscribers.
  ASSERT_TRUE(mock->Notify(SENSOR_A, Packet()));
  ASSERT_TRUE(PumpUntil("value " + SENSOR_A + " " + SENSOR_CHARACTERISTIC + " " + Hex(Packet())));

  // The 5 is the number of bytes passed, and `true` asks for a write with response, which the mock
  // records as "request".
  ble->WriteCharacteristic(SENSOR_A, OPERATIONAL_SERVICE, LED_CHARACTERISTIC, {0, 255, 0, 50, 50}, 5, true,
                           [this](const std::string& c) { events.push_back("written " + c); });
  ASSERT_TRUE(PumpUntil("written " + LED_CHARACTERISTIC));

  ble->DisconnectPeripheral(SENSOR_A,
                            [this](const std::string& a) { events.push_back("disconnected " + a); });
  ASSERT_TRUE(PumpUntil("disconnected " + SENSOR_A));

  // The complete sequence: a missing, repeated or reordered callback fails the test.
  const std::vector<std::string> expected = {
      "initialized",
      "found " + SENSOR_A + " orvelA1",
      "advertised " + SENSOR_A + " -60 08096F7276656C4131",
      "connected " + SENSOR_A,
      "service " + SENSOR_A + " " + GENERIC_ACCESS_SERVICE,
      "characteristic " + SENSOR_A + " " + GENERIC_ACCESS_SERVICE + " " + DEVICE_NAME_CHARACTERISTIC,
      "service " + SENSOR_A + " " + SENSOR_SERVICE,
      "characteristic " + SENSOR_A + " " + SENSOR_SERVICE + " " + SENSOR_CHARACTERISTIC,
      "service " + SENSOR_A + " " + OPERATIONAL_SERVICE,
      "characteristic " + SENSOR_A + " " + OPERATIONAL_SERVICE + " " + LED_CHARACTERISTIC,
      "characteristic " + SENSOR_A + " " + OPERATIONAL_SERVICE + " " + KEEP_ALIVE_CHARACTERISTIC,
      "subscribed " + SENSOR_A + " " + SENSOR_CHARACTERISTIC,
      "value " + SENSOR_A + " " + SENSOR_CHARACTERISTIC + " " + Hex(Packet()),
      "written " + LED_CHARACTERISTIC,
      // The connect-time callback comes before the disconnect call's own.
      "link lost " + SENSOR_A,
      "disconnected " + SENSOR_A,
  };
  EXPECT_EQ(events, expected);
  EXPECT_EQ(mock->writes().at(0).type, "request");
}

TEST_F(BluezHardwareInterfaceTest, AdapterOffIsAnInitialisationErrorAndALostLinkReachesTheConnectCallback) {
  Start(false);
  Initialize();
  ASSERT_TRUE(PumpUntil("error Bluetooth adapter hci0 is switched off"));
  // The same `ble` object is initialised again after the error, without rebuilding plugin or mock.
  mock->SetPowered(true);
  Initialize();
  ASSERT_TRUE(PumpUntil("initialized"));
  Scan();
  ASSERT_TRUE(PumpUntil("found " + SENSOR_A + " orvelA1"));
  Connect(SENSOR_A);
  ASSERT_TRUE(PumpUntil("connected " + SENSOR_A));
  // No disconnect is requested here, so the callback registered in Connect is the only one that
  // can record the loss.
  mock->DropLink(SENSOR_A);
  EXPECT_TRUE(PumpUntil("link lost " + SENSOR_A));
}

}  // namespace
