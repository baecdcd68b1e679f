#include "device/BluetoothDeviceScript.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "BleTestSupport.h"
#include "engine/Log.h"

using namespace bletest;
using OrvelConnect::BluetoothDeviceScript;
using OrvelConnect::BluetoothLEHardwareInterfaceScript;

namespace {

// `expected` lists every callback line in order; an empty list means the message must be ignored.
struct MessageCase {
  const char* message;
  std::vector<std::string> expected;
};

class ReceiverTest : public BleFixture {};

TEST_F(ReceiverTest, KindsAreMatchedByPrefixInTableOrderWithTheirMinimumParts) {
  const MessageCase cases[] = {
      {"Initialized", {"Initialized()"}},
      {"InitializedAndMore~x", {"Initialized()"}},
      {"initialized", {}},
      {"Initialize", {}},
      {"Error", {"Error()"}},
      {"Error~adapter off", {"Error(adapter off)"}},
      {"Error~~second", {"Error()"}},
      {"ServiceAdded", {}},
      {"ServiceAdded~1234", {"ServiceAdded(1234)"}},
      {"StartedAdvertising", {"StartedAdvertising()"}},
      {"StoppedAdvertising", {"StoppedAdvertising()"}},
      {"DiscoveredPeripheral~AA:01", {}},
      {"DiscoveredPeripheral~AA:01~orvel-1", {"Discovered(AA:01,orvel-1)"}},
      {"DiscoveredPeripheral~AA:01~orvel-1~-61", {"Discovered(AA:01,orvel-1)"}},
      {"DiscoveredPeripheral~AA:01~orvel-1~-61~AQI=",
       {"Discovered(AA:01,orvel-1)", "Advertising(AA:01,orvel-1,-61,0102)"}},
      {"DiscoveredPeripheral~AA:01~orvel-1~strong~",
       {"Discovered(AA:01,orvel-1)", "Advertising(AA:01,orvel-1,0,)"}},
      {"DiscoveredPeripheral~AA:01~orvel-1~ +7 ~",
       {"Discovered(AA:01,orvel-1)", "Advertising(AA:01,orvel-1,7,)"}},
      {"DiscoveredPeripheral~AA:01~orvel-1~99999999999~",
       {"Discovered(AA:01,orvel-1)", "Advertising(AA:01,orvel-1,0,)"}},
      {"DiscoveredPeripheral~AA:01~orvel-1~-6x~",
       {"Discovered(AA:01,orvel-1)", "Advertising(AA:01,orvel-1,0,)"}},
      {"DiscoveredPeripheral~AA:01~orvel-1~-61~%%%", {}},
      {"RetrievedConnectedPeripheral~AA:01", {}},
      {"RetrievedConnectedPeripheral~AA:01~orvel-1", {"Retrieved(AA:01,orvel-1)"}},
      {"PeripheralReceivedWriteData~2A00~AQI=", {"PeripheralWrite(2A00,0102)"}},
      {"PeripheralReceivedWriteData~2A00~", {}},
      {"ConnectedPeripheral", {}},
      {"ConnectedPeripheral~AA:01", {"Connected(AA:01)"}},
      {"DisconnectedPeripheral", {}},
      {"DisconnectedPeripheral~AA:01", {"ConnectDisconnect(AA:01)", "Disconnected(AA:01)"}},
      {"DiscoveredService~AA:01", {}},
      {"DiscoveredService~AA:01~b055", {"Service(AA:01,b055)"}},
      {"DiscoveredCharacteristic~AA:01~b055", {}},
      {"DiscoveredCharacteristic~AA:01~b055~2829", {"Characteristic(AA:01,b055,2829)"}},
      {"DidWriteCharacteristic", {}},
      {"DidWriteCharacteristic~07ed", {"Write(07ed)"}},
      {"SomethingElse~AA:01", {}},
      {"", {}},
      {"~~~", {}},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.message);
    events.clear();
    auto* receiver = NewReceiver();
    RecordAll(receiver);
    receiver->OnBluetoothMessage(c.message);
    EXPECT_EQ(events, c.expected);
  }
}

TEST_F(ReceiverTest, DeInitializedFinishesBeforeItsCallbackAndRemovesTheReceiverObject) {
  // Initialize creates the "BluetoothLEReceiver" object and sets the static pointer read on the
  // next line.
  ble_.Initialize(true, false, nullptr, nullptr);
  auto* receiver = BluetoothLEHardwareInterfaceScript::bluetoothDeviceScript;
  ASSERT_NE(receiver, nullptr);
  bool pendingInCallback = false;
  receiver->DeinitializedAction = [&] {
    // The object can still be found here because destruction is only requested at this point; it
    // takes effect with the frame run below.
    pendingInCallback = engine::GameObject::Find("BluetoothLEReceiver")->isDestroyPending();
  };
  receiver->OnBluetoothMessage("DeInitialized");
  EXPECT_TRUE(pendingInCallback);
  engine_.RunFrames(1);
  EXPECT_EQ(engine::GameObject::Find("BluetoothLEReceiver"), nullptr);
  EXPECT_EQ(BluetoothLEHardwareInterfaceScript::bluetoothDeviceScript, nullptr);
}

TEST_F(ReceiverTest, DiscoveryReportsAnAddressOncePerScanButEveryAdvertisement) {
  ble_.Initialize(true, false, nullptr, nullptr);
  auto* receiver = BluetoothLEHardwareInterfaceScript::bluetoothDeviceScript;
  auto found = [&](const std::string& a, const std::string& n) {
    events.push_back("Discovered(" + a + "," + n + ")");
  };
  auto advert = [&](const std::string& a, const std::string&, int rssi, const Bytes&) {
    events.push_back("Advertising(" + a + "," + std::to_string(rssi) + ")");
  };
  ble_.ScanForPeripheralsWithServices({}, found, advert, false);
  receiver->OnBluetoothMessage("DiscoveredPeripheral~AA:01~orvel-1~-60~AQI=");
  receiver->OnBluetoothMessage("DiscoveredPeripheral~AA:01~orvel-1~-58~AQI=");
  receiver->OnBluetoothMessage("DiscoveredPeripheral~AA:02~orvel-2");
  EXPECT_EQ(events, (std::vector<std::string>{"Discovered(AA:01,orvel-1)", "Advertising(AA:01,-60)",
                                              "Advertising(AA:01,-58)", "Discovered(AA:02,orvel-2)"}));
  EXPECT_EQ(receiver->DiscoveredDeviceList, (std::vector<std::string>{"AA:01", "AA:02"}));

  events.clear();
  ble_.ScanForPeripheralsWithServices({}, found, nullptr, false);
  EXPECT_TRUE(receiver->DiscoveredDeviceList.empty());
  receiver->OnBluetoothMessage("DiscoveredPeripheral~AA:01~orvel-1~-60~AQI=");
  EXPECT_EQ(events, (std::vector<std::string>{"Discovered(AA:01,orvel-1)"}));

  // Already-connected peripherals are listed without a duplicate check.
  ble_.RetrieveListOfPeripheralsWithServices({}, nullptr);
  receiver->OnBluetoothMessage("RetrievedConnectedPeripheral~AA:01~orvel-1");
  receiver->OnBluetoothMessage("RetrievedConnectedPeripheral~AA:01~orvel-1");
  EXPECT_EQ(receiver->DiscoveredDeviceList, (std::vector<std::string>{"AA:01", "AA:01"}));
}

TEST_F(ReceiverTest, ALaterConnectTakesOverTheSharedConnectionAndWriteSlots) {
  ble_.Initialize(true, false, nullptr, nullptr);
  auto* receiver = BluetoothLEHardwareInterfaceScript::bluetoothDeviceScript;
  auto callbacks = [&](const std::string& who) {
    return std::make_tuple(
        [&, who](const std::string& a) { events.push_back(who + ".connected(" + a + ")"); },
        [&, who](const std::string& a, const std::string& s) {
          events.push_back(who + ".service(" + a + "," + s + ")");
        },
        [&, who](const std::string& a, const std::string&, const std::string& c) {
          events.push_back(who + ".characteristic(" + a + "," + c + ")");
        },
        [&, who](const std::string& a) { events.push_back(who + ".lost(" + a + ")"); });
  };
  auto [ca, sa, cha, da] = callbacks("A");
  ble_.ConnectToPeripheral(ADDRESS, ca, sa, cha, da);
  auto [cb, sb, chb, db] = callbacks("B");
  ble_.ConnectToPeripheral(OTHER, cb, sb, chb, db);
  ble_.DisconnectPeripheral(OTHER,
                            [&](const std::string& a) { events.push_back("call.disconnected(" + a + ")"); });

  receiver->OnBluetoothMessage("ConnectedPeripheral~" + ADDRESS);
  receiver->OnBluetoothMessage("DiscoveredCharacteristic~" + ADDRESS + "~b055~2829");
  receiver->OnBluetoothMessage("DisconnectedPeripheral~" + ADDRESS);
  EXPECT_EQ(events, (std::vector<std::string>{
                        "B.connected(" + ADDRESS + ")", "B.characteristic(" + ADDRESS + ",2829)",
                        "B.lost(" + ADDRESS + ")", "call.disconnected(" + ADDRESS + ")"}));

  events.clear();
  ble_.WriteCharacteristic(ADDRESS, "74bd", "07ed", {1, 2, 3, 4, 5}, 5, true,
                           [&](const std::string& c) { events.push_back("led(" + c + ")"); });
  ble_.WriteCharacteristic(OTHER, "74bd", "47ee", {1}, 1, true,
                           [&](const std::string& c) { events.push_back("keepalive(" + c + ")"); });
  receiver->OnBluetoothMessage("DidWriteCharacteristic~07ed");
  EXPECT_EQ(events, (std::vector<std::string>{"keepalive(07ed)"}));
}

struct KeyCase {
  std::string message;
  bool delivered;
};

TEST_F(ReceiverTest, ValueMessagesMatchTheirKeysWhateverTheCaseButNotificationStatesMatchExactly) {
  ble_.Initialize(true, false, nullptr, nullptr);
  auto* receiver = BluetoothLEHardwareInterfaceScript::bluetoothDeviceScript;
  std::vector<std::string> got;
  ble_.SubscribeCharacteristicWithDeviceAddress(
      "aa:bb:cc:dd:ee:01", "B055", "2829",
      [&](const std::string& a, const std::string& c) { got.push_back("state(" + a + "," + c + ")"); },
      [&](const std::string& a, const std::string& c, const Bytes& d) {
        got.push_back("value(" + a + "," + c + "," + Hex(d) + ")");
      });
  ASSERT_TRUE(
      receiver->DidUpdateCharacteristicValueWithDeviceAddressAction[ADDRESS].count(SENSOR_CHARACTERISTIC));

  const std::string upperKey = "00002829-0000-1000-8000-00805F9B34FB";
  const KeyCase values[] = {
      {"DidUpdateValueForCharacteristic~" + ADDRESS + "~" + SENSOR_CHARACTERISTIC + "~AQI=", true},
      {"DidUpdateValueForCharacteristic~" + ADDRESS + "~" + upperKey + "~AQI=", true},
      {"DidUpdateValueForCharacteristic~aa:bb:cc:dd:ee:01~" + SENSOR_CHARACTERISTIC + "~AQI=", true},
      {"DidUpdateValueForCharacteristic~" + ADDRESS + "~2829~AQI=", false},
      {"DidUpdateValueForCharacteristic~" + OTHER + "~" + SENSOR_CHARACTERISTIC + "~AQI=", false},
      {"DidUpdateValueForCharacteristic~" + ADDRESS + "~" + SENSOR_CHARACTERISTIC + "~", false},
      {"DidUpdateValueForCharacteristic~" + ADDRESS + "~" + SENSOR_CHARACTERISTIC + "~AQ", false},
      {"DidUpdateValueForCharacteristic~" + ADDRESS + "~" + SENSOR_CHARACTERISTIC + "~A!I=", false},
      {"DidUpdateValueForCharacteristic~" + ADDRESS + "~" + SENSOR_CHARACTERISTIC, false},
      {"DidUpdateNotificationStateForCharacteristic~" + ADDRESS + "~" + SENSOR_CHARACTERISTIC, true},
      {"DidUpdateNotificationStateForCharacteristic~aa:bb:cc:dd:ee:01~" + SENSOR_CHARACTERISTIC, false},
      {"DidUpdateNotificationStateForCharacteristic~" + ADDRESS + "~" + upperKey, false},
      {"DidUpdateNotificationStateForCharacteristic~" + ADDRESS, false},
  };
  for (const KeyCase& c : values) {
    SCOPED_TRACE(c.message);
    got.clear();
    receiver->OnBluetoothMessage(c.message);
    EXPECT_EQ(got.size(), c.delivered ? 1u : 0u);
  }
  got.clear();
  receiver->OnBluetoothMessage("DidUpdateValueForCharacteristic~aa:bb:cc:dd:ee:01~" + upperKey + "~AAEC/w==");
  EXPECT_EQ(got, (std::vector<std::string>{"value(" + ADDRESS + "," + SENSOR_CHARACTERISTIC + ",000102FF)"}));
}

TEST_F(ReceiverTest, TheAddresslessFormsAndReadsUseTheirOwnMaps) {
  ble_.Initialize(true, false, nullptr, nullptr);
  auto* receiver = BluetoothLEHardwareInterfaceScript::bluetoothDeviceScript;
  std::vector<std::string> got;
  ble_.SubscribeCharacteristic(
      ADDRESS, SENSOR_SERVICE, SENSOR_CHARACTERISTIC,
      [&](const std::string& c) { got.push_back("state(" + c + ")"); },
      [&](const std::string& c, const Bytes& d) { got.push_back("value(" + c + "," + Hex(d) + ")"); });
  // A read keys the address as given, so a lower-case address is never matched.
  ble_.ReadCharacteristic("aa:bb:cc:dd:ee:02", SENSOR_SERVICE, "2A00",
                          [&](const std::string& c, const Bytes&) { got.push_back("read(" + c + ")"); });
  receiver->OnBluetoothMessage("DidUpdateNotificationStateForCharacteristic~" + ADDRESS + "~" +
                               SENSOR_CHARACTERISTIC);
  receiver->OnBluetoothMessage("DidUpdateValueForCharacteristic~" + ADDRESS + "~" + SENSOR_CHARACTERISTIC +
                               "~AQI=");
  receiver->OnBluetoothMessage("DidUpdateValueForCharacteristic~aa:bb:cc:dd:ee:02~2A00~AQI=");
  EXPECT_EQ(got, (std::vector<std::string>{"state(" + SENSOR_CHARACTERISTIC + ")",
                                           "value(" + SENSOR_CHARACTERISTIC + ",0102)"}));
  EXPECT_TRUE(receiver->DidUpdateCharacteristicValueAction.count("aa:bb:cc:dd:ee:02"));

  // The one-argument data entry carries no address or characteristic.
  got.clear();
  receiver->DidUpdateCharacteristicValueAction[""][""] = [&](const std::string& c, const Bytes& d) {
    got.push_back("bare(" + c + "," + Hex(d) + ")");
  };
  engine::GameObject::Find("BluetoothLEReceiver")->SendMessage("OnBluetoothData", "AQI=");
  EXPECT_EQ(got, (std::vector<std::string>{"bare(,0102)"}));
}

TEST_F(ReceiverTest, UnsubscribingClearsOnlyTheNotificationStateSlots) {
  ble_.Initialize(true, false, nullptr, nullptr);
  auto* receiver = BluetoothLEHardwareInterfaceScript::bluetoothDeviceScript;
  int states = 0, values = 0;
  ble_.SubscribeCharacteristicWithDeviceAddress(
      ADDRESS, "b055", "2829", [&](const std::string&, const std::string&) { ++states; },
      [&](const std::string&, const std::string&, const Bytes&) { ++values; });
  ble_.SubscribeCharacteristic(
      ADDRESS, "b055", "2829", [&](const std::string&) { ++states; }, nullptr);
  ble_.UnSubscribeCharacteristic("aa:bb:cc:dd:ee:01", "b055", "2829", nullptr);
  receiver->OnBluetoothMessage("DidUpdateNotificationStateForCharacteristic~" + ADDRESS + "~" +
                               SENSOR_CHARACTERISTIC);
  receiver->OnBluetoothMessage("DidUpdateValueForCharacteristic~" + ADDRESS + "~" + SENSOR_CHARACTERISTIC +
                               "~AQI=");
  EXPECT_EQ(states, 0);
  EXPECT_EQ(values, 1);
}

TEST_F(ReceiverTest, AFailingCallbackOrACallbackReplacingItsOwnSlotLeavesTheReceiverWorking) {
  engine::LogCapture log;
  ble_.Initialize(true, false, nullptr, nullptr);
  auto* receiver = BluetoothLEHardwareInterfaceScript::bluetoothDeviceScript;
  int replaced = 0;
  // On its first run this callback overwrites the slot it was called from, so the receiver has to
  // keep the running function alive until it returns.
  receiver->ConnectedPeripheralAction = [&, receiver](const std::string&) {
    // Replacing the running callback must not destroy it mid-call.
    receiver->ConnectedPeripheralAction = [&](const std::string&) { ++replaced; };
  };
  // An exception from a callback must not leave OnBluetoothMessage; it is caught and its text goes
  // to the error log.
  receiver->ErrorAction = [](const std::string&) { throw std::runtime_error("caller bug"); };
  EXPECT_NO_THROW(receiver->OnBluetoothMessage("ConnectedPeripheral~" + ADDRESS));
  EXPECT_NO_THROW(receiver->OnBluetoothMessage("Error~x"));
  // The second message reaches the replacement, which gives a count of 1. It also shows that the
  // receiver still works after the exception.
  receiver->OnBluetoothMessage("ConnectedPeripheral~" + ADDRESS);
  EXPECT_EQ(replaced, 1);
  EXPECT_TRUE(log.Contains(engine::LogLevel::ERROR, "caller bug"));
}

TEST_F(ReceiverTest, PartsNamingTheBrandAndReceivedValuesAreLoggedInDebugModeOnly) {
  ble_.Initialize(true, false, nullptr, nullptr);
  auto* receiver = BluetoothLEHardwareInterfaceScript::bluetoothDeviceScript;
  ble_.SubscribeCharacteristicWithDeviceAddress(ADDRESS, "b055", "2829", nullptr,
                                                [](const std::string&, const std::string&, const Bytes&) {});
  {
    engine::LogCapture quiet;
    receiver->OnBluetoothMessage("DiscoveredPeripheral~" + ADDRESS + "~orvel-3F2A");
    receiver->OnBluetoothMessage("DidUpdateValueForCharacteristic~" + ADDRESS + "~" + SENSOR_CHARACTERISTIC +
                                 "~AQI=");
    EXPECT_TRUE(quiet.lines().empty());
  }
  ble_.debugMode = true;
  engine::LogCapture log;
  receiver->OnBluetoothMessage("DiscoveredPeripheral~orvel-A~orvel-3F2A");
  receiver->OnBluetoothMessage("DidUpdateValueForCharacteristic~" + ADDRESS + "~" + SENSOR_CHARACTERISTIC +
                               "~AAEC/w==");
  EXPECT_TRUE(log.Contains("Part: 1 - orvel-A"));
  EXPECT_TRUE(log.Contains("Part: 2 - orvel-3F2A"));
  EXPECT_EQ(log.Count("Part: 0"), 0);
  EXPECT_TRUE(
      log.Contains("Device: " + ADDRESS + " Characteristic Received: 00002829-0000-1000-8000-00805F9B34FB"));
  EXPECT_TRUE(log.Contains("000102FF"));
}

TEST(Base64, DecodesTheStandardAlphabetAndRefusesTheRest) {
  struct Case {
    const char* text;
    bool ok;
    const char* hex;
  };
  const Case cases[] = {
      {"", true, ""},
      {"AQI=", true, "0102"},
      {"AAEC/w==", true, "000102FF"},
      {"AAEC\n/w==\n", true, "000102FF"},
      {"AQ", false, ""},
      {"AQI", false, ""},
      {"AAEC_w==", false, ""},
      {"A!I=", false, ""},
      {"AQI=AQI=", false, ""},
      {"====", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bool ok = !c.ok;
    Bytes bytes = BluetoothDeviceScript::DecodeBase64(c.text, &ok);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(BluetoothDeviceScript::HexString(bytes), c.hex);
  }
}

}  // namespace
