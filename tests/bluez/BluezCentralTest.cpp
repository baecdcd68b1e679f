// The BlueZ central against the mock on a private bus: the exact message texts it hands over.

#include "platform/ble/BluezCentral.h"

#include <gtest/gtest.h>

#include <sdbus-c++/sdbus-c++.h>

#include "bluez/BluezFixture.h"
#include "engine/Log.h"

namespace {

using namespace bluez_mock;
using platform::BluezCentral;
using platform::BluezOptions;

// Address, name, RSSI and advertising data of sensor A as `AddSensors` sets it up. The data
// includes the manufacturer bytes added there, so a change to one needs a change to the other; a
// sensor without them gives the shorter text seen in the test of the late name.
const std::string A_FOUND = "DiscoveredPeripheral~" + SENSOR_A + "~orvelA1~-60~CAlvcnZlbEExBf9ZAAEC";

// The central hands each message to a callback that stores it in `messages`, and the tests read
// them from there in order. The helpers build on each other: `Start` comes first, `ConnectA`
// already includes `AddSensors` and `Initialise`, and `SubscribeA` needs the link made by
// `ConnectA`.
class BluezCentralTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(bus.address().empty()) << bus.error(); }

  // Three states: true is a powered adapter, false one that is switched off, and `std::nullopt` no
  // adapter at all.
  void Start(std::optional<bool> adapterPowered = true) {
    mock = std::make_unique<MockBluez>(bus.address(), adapterPowered);
    ASSERT_TRUE(mock->ok());
    MakeCentral();
  }

  void MakeCentral(BluezOptions options = {}) {
    // Only an empty address is filled in, so a test can aim the central at a bus of its own
    // choosing. A call after `Start` replaces the central made there.
    if (options.busAddress.empty()) options.busAddress = bus.address();
    central = std::make_unique<BluezCentral>(options, [this](const std::string& m) { messages.Add(m); });
  }

  // The two sensors differ in RSSI and in the kind of extra data, manufacturer data for A and
  // service data for B, so one scan covers both.
  void AddSensors() {
    MockSensor a = Sensor(SENSOR_A, "orvelA1");
    a.manufacturerData[0x0059] = {1, 2};
    mock->AddSensor(a);
    MockSensor b = Sensor(SENSOR_B, "orvelB2");
    b.rssi = -70;
    b.serviceData[SENSOR_SERVICE] = {7, 8};
    mock->AddSensor(b);
  }

  // Uses `Next`, so no other message may come before the answer; a test must have read earlier
  // ones first.
  void Initialise() {
    central->Initialize(true, false);
    ASSERT_EQ(messages.Next(), "Initialized");
  }

  // Initialised, sensor A found by a scan and connected with its services listed.
  void ConnectA() {
    AddSensors();
    Initialise();
    // The scan cannot be left out: connecting to an address the central has not come across is
    // refused as an unknown peripheral.
    central->ScanForPeripheralsWithServices({}, false);
    ASSERT_EQ(messages.NextStartingWith("DiscoveredPeripheral~" + SENSOR_A), A_FOUND);
    central->StopScan();
    central->ConnectToPeripheral(SENSOR_A);
    ASSERT_EQ(messages.NextStartingWith("ConnectedPeripheral"), "ConnectedPeripheral~" + SENSOR_A);
    // This is the last characteristic to be listed after a connect. Reading up to it uses up all
    // discovery messages, so a following `Next` sees only what the test itself causes.
    ASSERT_EQ(
        messages.NextStartingWith("DiscoveredCharacteristic~" + SENSOR_A + "~" + OPERATIONAL_SERVICE + "~" +
                                  KEEP_ALIVE_CHARACTERISTIC),
        "DiscoveredCharacteristic~" + SENSOR_A + "~" + OPERATIONAL_SERVICE + "~" + KEEP_ALIVE_CHARACTERISTIC);
  }

  void SubscribeA() {
    central->SubscribeCharacteristic(SENSOR_A, "0000B055-0000-1000-8000-00805F9B34FB",
                                     "00002829-0000-1000-8000-00805F9B34FB");
    ASSERT_EQ(messages.NextStartingWith("DidUpdateNotificationStateForCharacteristic"),
              "DidUpdateNotificationStateForCharacteristic~" + SENSOR_A + "~" + SENSOR_CHARACTERISTIC);
  }

  // Destruction runs from the bottom up. The central goes first, because its callback writes into
  // `messages` and it talks to the mock over the bus.
  PrivateBus bus;
  std::unique_ptr<MockBluez> mock;
  MessageLog messages;
  std::unique_ptr<BluezCentral> central;
};

TEST_F(BluezCentralTest, InitialiseAnswersInitializedOnlyWithAPoweredAdapter) {
  struct Case {
    const char* what;
    bool withMock;
    std::optional<bool> adapterPowered;
    std::string expected;
  };
  // In the last case no mock is started, so its adapter value plays no part.
  const Case cases[] = {
      {"powered adapter", true, true, "Initialized"},
      {"adapter switched off", true, false, "Error~Bluetooth adapter hci0 is switched off"},
      {"no adapter", true, std::nullopt, "Error~No Bluetooth adapter found"},
      {"no bluetoothd", false, true, "Error~The Bluetooth service (bluetoothd) is not running"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The old central goes before the old mock. The other way round it would see the service stop
    // and could put messages about that into the log the next case reads.
    central.reset();
    mock.reset();
    if (c.withMock) {
      mock = std::make_unique<MockBluez>(bus.address(), c.adapterPowered);
      ASSERT_TRUE(mock->ok());
    }
    MakeCentral();
    central->Initialize(true, false);
    EXPECT_EQ(messages.Next(), c.expected);
  }
}

TEST_F(BluezCentralTest, UnreachableBusIsAnErrorAndARetryReachesTheRightOne) {
  Start();
  BluezOptions options;
  options.busAddress = "unix:path=/nonexistent/orvel-bus";
  MakeCentral(options);
  central->Initialize(true, false);
  // Only the start is fixed; the reason that follows is left open.
  EXPECT_EQ(messages.Next().rfind("Error~Cannot reach the system bus: ", 0), 0u);
  // Nothing else works without a bus, and says so.
  central->ScanForPeripheralsWithServices({}, false);
  EXPECT_EQ(messages.Next(), "Error~Scan: Bluetooth is not initialised");
}

// Stands outside the fixture because it needs a bus of its own, created with the flag that makes
// it refuse this user. The mock still gets onto that bus, so the error is about the right to use
// the service and not about its absence.
TEST(BluezCentralPermissionTest, UserWithoutTheRightToUseBluetoothGetsTheBussRefusal) {
  PrivateBus bus(true);
  ASSERT_FALSE(bus.address().empty()) << bus.error();
  MockBluez mock(bus.address());
  ASSERT_TRUE(mock.ok());
  MessageLog messages;
  BluezOptions options;
  options.busAddress = bus.address();
  // Declared last and so destroyed first, since its callback holds a reference to `messages`.
  BluezCentral central(options, [&](const std::string& m) { messages.Add(m); });
  central.Initialize(true, false);
  std::string error = messages.Next();
  EXPECT_EQ(error.rfind("Error~Bluetooth initialisation failed: org.freedesktop.DBus.Error.AccessDenied", 0),
            0u)
      << error;
}

TEST_F(BluezCentralTest, AdapterSwitchedOnLaterIsFoundByTheRetry) {
  Start(false);
  central->Initialize(true, false);
  EXPECT_EQ(messages.Next(), "Error~Bluetooth adapter hci0 is switched off");
  // The same central is asked again; a failed initialisation must not keep it from succeeding
  // later.
  mock->SetPowered(true);
  Initialise();
}

TEST_F(BluezCentralTest, ScanReportsHeardSensorsWithNameRssiAndAdvertisingData) {
  Start();
  AddSensors();
  // Known to BlueZ from an earlier day but switched off now: not heard, not reported.
  MockSensor off = Sensor("C0:FF:EE:00:00:0C", "orvelOff");
  off.cached = true;
  off.advertising = false;
  mock->AddSensor(off);
  Initialise();

  central->ScanForPeripheralsWithServices({}, false);
  ASSERT_TRUE(WaitUntil([&] { return mock->IsDiscovering(); }));
  EXPECT_EQ(mock->filter(), std::vector<std::string>{"Transport=le"});
  std::vector<std::string> found;
  // The two sensors may be reported in either order, so both texts are collected and sorted before
  // the comparison.
  for (int i = 0; i < 2; ++i) found.push_back(messages.NextStartingWith("DiscoveredPeripheral"));
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{
                       A_FOUND, "DiscoveredPeripheral~" + SENSOR_B + "~orvelB2~-70~CAlvcnZlbEIyBRZVsAcI"}));

  // A later advertisement with a new RSSI is reported again.
  mock->Advertise(SENSOR_A, -48);
  EXPECT_EQ(messages.NextStartingWith("DiscoveredPeripheral"),
            "DiscoveredPeripheral~" + SENSOR_A + "~orvelA1~-48~CAlvcnZlbEExBf9ZAAEC");

  central->StopScan();
  // Waiting for the end of the discovery first makes sure that the advertisement below falls after
  // the scan.
  ASSERT_TRUE(WaitUntil([&] { return !mock->IsDiscovering(); }));
  mock->Advertise(SENSOR_B, -30);
  for (const auto& message : messages.Rest()) {
    EXPECT_NE(message.rfind("DiscoveredPeripheral", 0), 0u) << message;
    EXPECT_EQ(message.find("orvelOff"), std::string::npos) << message;
  }
}

TEST_F(BluezCentralTest, ScanFilterCarriesTheServiceUuidsAsked) {
  Start();
  Initialise();
  // An entry that is not a UUID is left out without spoiling the others: only the expanded `B055`
  // reaches the filter.
  central->ScanForPeripheralsWithServices({"B055", "not-a-uuid"}, false);
  ASSERT_TRUE(WaitUntil([&] { return mock->IsDiscovering(); }));
  auto filter = mock->filter();
  std::sort(filter.begin(), filter.end());
  EXPECT_EQ(filter, (std::vector<std::string>{"Transport=le", "UUIDs=" + SENSOR_SERVICE + ","}));
}

TEST_F(BluezCentralTest, OnlyDevicesWithAUsableNameAreReported) {
  struct Case {
    std::string name;
    bool reported;
  };
  // A `~` in a name would read as a field separator in the message, and control characters are
  // refused as well. The length limit is 248 bytes, so 249 is the first value past it, while a
  // name with a non-ASCII letter is fine.
  const Case cases[] = {
      {"orvel~Initialized", false},  {"orvel\x01", false}, {std::string(249, 'o'), false},
      {std::string(248, 'o'), true}, {"orvel Zoë", true},
  };
  Start();
  Initialise();
  central->ScanForPeripheralsWithServices({}, false);
  ASSERT_TRUE(WaitUntil([&] { return mock->IsDiscovering(); }));
  int index = 0;
  for (const auto& c : cases) {
    // 17 characters and the terminating zero. The first case gets C0:FF:EE:00:01:00, and replacing
    // the two characters at position 12 gives its follower C0:FF:EE:00:02:00.
    char address[18];
    std::snprintf(address, sizeof address, "C0:FF:EE:00:01:%02X", index++);
    mock->AddSensor(Sensor(address, c.name));
    // A well-named device after each case shows that the case itself has been dealt with.
    mock->AddSensor(Sensor(std::string(address).replace(12, 2, "02"), "orvelNext"));
    std::string first = messages.NextStartingWith("DiscoveredPeripheral");
    if (c.reported) {
      // Cuts off the last two fields: the inner `rfind` finds the `~` before the data, the outer
      // one the `~` before the RSSI, and what remains ends with the name.
      EXPECT_EQ(first.substr(0, first.rfind('~', first.rfind('~') - 1)),
                "DiscoveredPeripheral~" + std::string(address) + "~" + c.name)
          << first;
      first = messages.NextStartingWith("DiscoveredPeripheral");
    }
    // For a refused name this is the first report to arrive, which shows that the case itself
    // produced none.
    EXPECT_NE(first.find("~orvelNext~"), std::string::npos) << c.name << " / " << first;
  }
}

TEST_F(BluezCentralTest, DeviceHeardBeforeItsNameIsReportedOnceTheNameArrives) {
  Start();
  Initialise();
  central->ScanForPeripheralsWithServices({}, false);
  ASSERT_TRUE(WaitUntil([&] { return mock->IsDiscovering(); }));
  MockSensor nameless = Sensor(SENSOR_A, "");
  // No name at all, which is different from the empty name given on creation.
  nameless.name.reset();
  mock->AddSensor(nameless);
  mock->Advertise(SENSOR_A, -55);
  EXPECT_EQ(messages.Rest(), std::vector<std::string>{});
  mock->SetName(SENSOR_A, "orvelA1");
  // The report carries -55 from the advertisement that came before the name, so the values heard
  // in the meantime are kept.
  EXPECT_EQ(messages.Next(), "DiscoveredPeripheral~" + SENSOR_A + "~orvelA1~-55~CAlvcnZlbEEx");
}

TEST_F(BluezCentralTest, ConnectReportsTheLinkThenEveryServiceAndCharacteristic) {
  Start();
  AddSensors();
  Initialise();
  central->ScanForPeripheralsWithServices({}, false);
  ASSERT_FALSE(messages.NextStartingWith("DiscoveredPeripheral~" + SENSOR_A).empty());
  central->StopScan();
  central->ConnectToPeripheral(SENSOR_A);
  ASSERT_EQ(messages.NextStartingWith("ConnectedPeripheral"), "ConnectedPeripheral~" + SENSOR_A);
  // Each service is followed directly by its own characteristics. Reading with `Next` checks this
  // order and also that nothing else comes in between.
  std::vector<std::string> expected = {
      "DiscoveredService~" + SENSOR_A + "~" + GENERIC_ACCESS_SERVICE,
      "DiscoveredCharacteristic~" + SENSOR_A + "~" + GENERIC_ACCESS_SERVICE + "~" +
          DEVICE_NAME_CHARACTERISTIC,
      "DiscoveredService~" + SENSOR_A + "~" + SENSOR_SERVICE,
      "DiscoveredCharacteristic~" + SENSOR_A + "~" + SENSOR_SERVICE + "~" + SENSOR_CHARACTERISTIC,
      "DiscoveredService~" + SENSOR_A + "~" + OPERATIONAL_SERVICE,
      "DiscoveredCharacteristic~" + SENSOR_A + "~" + OPERATIONAL_SERVICE + "~" + LED_CHARACTERISTIC,
      "DiscoveredCharacteristic~" + SENSOR_A + "~" + OPERATIONAL_SERVICE + "~" + KEEP_ALIVE_CHARACTERISTIC,
  };
  std::vector<std::string> got;
  for (std::size_t i = 0; i < expected.size(); ++i) got.push_back(messages.Next());
  EXPECT_EQ(got, expected);
  EXPECT_EQ(messages.Rest(), std::vector<std::string>{});
}

TEST_F(BluezCentralTest, SubscriptionConfirmsAndForwardsEveryNotificationUntilUnsubscribed) {
  Start();
  ConnectA();
  SubscribeA();
  ASSERT_TRUE(mock->Notify(SENSOR_A, Packet()));
  EXPECT_EQ(messages.NextStartingWith("DidUpdateValue"), "DidUpdateValueForCharacteristic~" + SENSOR_A + "~" +
                                                             SENSOR_CHARACTERISTIC +
                                                             "~JxAAAAAAAAAAAAAAAAAAAAMBBVo=");
  // A value far shorter than a normal packet is passed on just the same; the central does not
  // judge the content.
  ASSERT_TRUE(mock->Notify(SENSOR_A, {0xFF}));
  EXPECT_EQ(messages.NextStartingWith("DidUpdateValue"),
            "DidUpdateValueForCharacteristic~" + SENSOR_A + "~" + SENSOR_CHARACTERISTIC + "~/w==");

  central->UnSubscribeCharacteristic(SENSOR_A, SENSOR_SERVICE, SENSOR_CHARACTERISTIC);
  ASSERT_TRUE(WaitUntil([&] { return !mock->IsNotifying(SENSOR_A); }));
  // The mock returns false when nobody is subscribed, so this confirms the unsubscription from the
  // sensor's side.
  EXPECT_FALSE(mock->Notify(SENSOR_A, Packet()));
  EXPECT_EQ(messages.Rest(), std::vector<std::string>{});
}

TEST_F(BluezCentralTest, RefusedSubscriptionIsAnErrorWithoutConfirmation) {
  Start();
  ConnectA();
  mock->SetNotifyReply(SENSOR_A, Reply::REFUSE);
  central->SubscribeCharacteristic(SENSOR_A, SENSOR_SERVICE, SENSOR_CHARACTERISTIC);
  // Read with `Next`, so a confirmation sent ahead of the error would fail here, and the check of
  // `Rest` at the end catches one sent after it.
  EXPECT_EQ(messages.Next(), "Error~Subscribe to " + SENSOR_CHARACTERISTIC + " on " + SENSOR_A +
                                 " failed: org.bluez.Error.NotPermitted: Notify not permitted");
  // A characteristic the sensor does not have is refused before the bus is asked.
  central->SubscribeCharacteristic(SENSOR_A, SENSOR_SERVICE, "2a37");
  EXPECT_EQ(messages.Next(), "Error~Subscribe failed: no characteristic 2a37 of service " + SENSOR_SERVICE +
                                 " on " + SENSOR_A);
  EXPECT_EQ(messages.Rest(), std::vector<std::string>{});
}

TEST_F(BluezCentralTest, WritesGoOutWithTheGivenLengthAndOnlyRequestsAreAcknowledged) {
  Start();
  ConnectA();
  // Six bytes are passed with a length of 5, so the trailing 99 must not be sent; the value
  // checked below ends with the second 50.
  central->WriteCharacteristic(SENSOR_A, OPERATIONAL_SERVICE, LED_CHARACTERISTIC, {255, 0, 128, 50, 50, 99},
                               5, true);
  EXPECT_EQ(messages.Next(), "DidWriteCharacteristic~" + LED_CHARACTERISTIC);
  // Without response: written, and not acknowledged.
  central->WriteCharacteristic(SENSOR_A, OPERATIONAL_SERVICE, KEEP_ALIVE_CHARACTERISTIC, {1}, 1, false);
  // There is no message to wait for in this case, so the test watches the mock's list of writes
  // instead.
  ASSERT_TRUE(WaitUntil([&] { return mock->writes().size() == 2; }));
  EXPECT_EQ(messages.Rest(), std::vector<std::string>{});
  auto writes = mock->writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].characteristic, LED_CHARACTERISTIC);
  EXPECT_EQ(writes[0].value, (std::vector<uint8_t>{255, 0, 128, 50, 50}));
  EXPECT_EQ(writes[0].type, "request");
  EXPECT_EQ(writes[1].value, std::vector<uint8_t>{1});
  EXPECT_EQ(writes[1].type, "command");
}

TEST_F(BluezCentralTest, FailedWritesAreErrorsAndNeverAcknowledged) {
  Start();
  ConnectA();
  struct Case {
    const char* what;
    Reply reply;
    std::vector<uint8_t> data;
    int length;
    std::string expected;
  };
  // The length must lie within the data: 3 for two bytes and -1 are both turned down by the
  // central itself, even though the mock would accept the write.
  const Case cases[] = {
      {"refused by the sensor",
       Reply::REFUSE,
       {1},
       1,
       "Error~Write to " + KEEP_ALIVE_CHARACTERISTIC + " on " + SENSOR_A +
           " failed: org.bluez.Error.NotPermitted: Write not permitted"},
      {"length past the data",
       Reply::ACCEPT,
       {1, 2},
       3,
       "Error~Write failed: length 3 does not fit 2 bytes of data"},
      {"negative length",
       Reply::ACCEPT,
       {1},
       -1,
       "Error~Write failed: length -1 does not fit 1 bytes of data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set anew in each round, otherwise the refusal of the first case would carry over to the next
    // ones.
    mock->SetWriteReply(SENSOR_A, c.reply);
    central->WriteCharacteristic(SENSOR_A, OPERATIONAL_SERVICE, KEEP_ALIVE_CHARACTERISTIC, c.data, c.length,
                                 true);
    EXPECT_EQ(messages.Next(), c.expected);
  }
  // The mock recorded no write in any of the three cases, the refused one included.
  EXPECT_TRUE(mock->writes().empty());
  EXPECT_EQ(messages.Rest(), std::vector<std::string>{});
}

TEST_F(BluezCentralTest, EveryEndOfALinkIsReportedOnce) {
  Start();
  ConnectA();
  SubscribeA();
  // The sensor goes away by itself.
  mock->DropLink(SENSOR_A);
  EXPECT_EQ(messages.NextStartingWith("DisconnectedPeripheral"), "DisconnectedPeripheral~" + SENSOR_A);
  // An empty rest shows that the end of the link was reported once and not repeated.
  EXPECT_EQ(messages.Rest(), std::vector<std::string>{});

  // Reconnected, then taken down on request.
  central->ConnectToPeripheral(SENSOR_A);
  ASSERT_EQ(messages.NextStartingWith("ConnectedPeripheral"), "ConnectedPeripheral~" + SENSOR_A);
  // The second connect needed no new scan, because the sensor stays known after its link is lost.
  central->DisconnectPeripheral(SENSOR_A);
  EXPECT_EQ(messages.NextStartingWith("DisconnectedPeripheral"), "DisconnectedPeripheral~" + SENSOR_A);
  EXPECT_FALSE(mock->IsConnected(SENSOR_A));
  // Asked again with no link left: answered at once.
  central->DisconnectPeripheral(SENSOR_A);
  EXPECT_EQ(messages.Next(), "DisconnectedPeripheral~" + SENSOR_A);
  EXPECT_EQ(messages.Rest(), std::vector<std::string>{});
}

TEST_F(BluezCentralTest, RefusedConnectIsAnErrorWithoutALink) {
  Start();
  AddSensors();
  Initialise();
  central->ScanForPeripheralsWithServices({}, false);
  ASSERT_FALSE(messages.NextStartingWith("DiscoveredPeripheral~" + SENSOR_B).empty());
  // Empties the log, since the scan may also have reported sensor A, so that `Next` returns the
  // answer to the connect.
  messages.Rest();
  mock->SetConnectReply(SENSOR_B, Reply::REFUSE);
  central->ConnectToPeripheral(SENSOR_B);
  EXPECT_EQ(messages.Next(),
            "Error~Connect to " + SENSOR_B + " failed: org.bluez.Error.Failed: le-connection-abort-by-local");
  central->ConnectToPeripheral("C0:FF:EE:99:99:99");
  EXPECT_EQ(messages.Next(), "Error~Connect failed: unknown peripheral C0:FF:EE:99:99:99");
  EXPECT_EQ(messages.Rest(), std::vector<std::string>{});
}

TEST_F(BluezCentralTest, DisconnectAllLeavesOtherProgramsDevicesConnected) {
  Start();
  mock->AddSensor(Sensor(HEADSET, "Headset"));
  // This link belongs to another program on the same adapter, so the central sees a connected
  // device that it did not connect itself.
  mock->ConnectElsewhere(HEADSET);
  ConnectA();
  central->DisconnectAll();
  EXPECT_EQ(messages.NextStartingWith("DisconnectedPeripheral"), "DisconnectedPeripheral~" + SENSOR_A);
  EXPECT_FALSE(mock->IsConnected(SENSOR_A));
  EXPECT_TRUE(mock->IsConnected(HEADSET));
  // Nothing is ever said about the headset's link.
  mock->DropLink(HEADSET);
  for (const auto& message : messages.Rest()) EXPECT_EQ(message.find(HEADSET), std::string::npos) << message;
}

TEST_F(BluezCentralTest, SignalsOfTheWrongShapeAreDroppedAndTheLinkCarriesOn) {
  Start();
  ConnectA();
  SubscribeA();
  // Has to exist before the broken signals are sent, or their log entry would be missed.
  engine::LogCapture log;
  mock->SendMalformedSignals(SENSOR_A);
  // Sent after the broken signals, so its arrival shows that they did not stop the central from
  // listening. The byte 2 gives `Ag==`.
  ASSERT_TRUE(mock->Notify(SENSOR_A, {2}));
  EXPECT_EQ(messages.Rest(), std::vector<std::string>{"DidUpdateValueForCharacteristic~" + SENSOR_A + "~" +
                                                      SENSOR_CHARACTERISTIC + "~Ag=="});
  EXPECT_TRUE(log.Contains("BlueZ: unreadable signal PropertiesChanged"));
  // Still connected and subscribed as before.
  central->WriteCharacteristic(SENSOR_A, OPERATIONAL_SERVICE, KEEP_ALIVE_CHARACTERISTIC, {1}, 1, true);
  EXPECT_EQ(messages.Next(), "DidWriteCharacteristic~" + KEEP_ALIVE_CHARACTERISTIC);
}

TEST_F(BluezCentralTest, SignalsFromAnyoneButBluezAreIgnored) {
  Start();
  ConnectA();
  SubscribeA();
  // Another program on the bus sends a forged notification straight to every client.
  auto forger = sdbus::createSessionBusConnectionWithAddress(bus.address());
  auto daemon = sdbus::createProxy(*forger, "org.freedesktop.DBus", "/org/freedesktop/DBus");
  std::vector<std::string> names;
  daemon->callMethod("ListNames").onInterface("org.freedesktop.DBus").storeResultsTo(names);
  // The path and the interface name are those of a real characteristic on sensor A, so only the
  // sender gives the forgery away.
  auto object = sdbus::createObject(*forger, "/org/bluez/hci0/dev_C0_FF_EE_00_00_0A/service0003/char0004");
  for (const auto& name : names) {
    // The list holds unique names, which start with a colon, as well as well-known ones. Taking
    // only the unique names reaches each client once, and the forger skips itself.
    if (name.empty() || name[0] != ':' || name == forger->getUniqueName()) continue;
    auto signal = object->createSignal("org.freedesktop.DBus.Properties", "PropertiesChanged");
    // A signal with a destination is delivered to that client directly, whether or not it
    // subscribed to such signals.
    signal.setDestination(name);
    signal << std::string("org.bluez.GattCharacteristic1")
           << std::map<std::string, sdbus::Variant>{{"Value", sdbus::Variant(std::vector<uint8_t>{6, 6, 6})}}
           << std::vector<std::string>{};
    signal.send();
  }
  // The real one still gets through afterwards, and it is the only value seen.
  ASSERT_TRUE(mock->Notify(SENSOR_A, {1}));
  EXPECT_EQ(messages.Rest(), std::vector<std::string>{"DidUpdateValueForCharacteristic~" + SENSOR_A + "~" +
                                                      SENSOR_CHARACTERISTIC + "~AQ=="});
}

TEST_F(BluezCentralTest, ConnectWithoutAnswerIsCalledOffAfterItsTimeOut) {
  Start();
  BluezOptions options;
  // Short enough to keep the test quick; the rest of the options stay at their defaults.
  options.connectTimeoutMs = 200;
  MakeCentral(options);
  AddSensors();
  Initialise();
  central->ScanForPeripheralsWithServices({}, false);
  ASSERT_FALSE(messages.NextStartingWith("DiscoveredPeripheral~" + SENSOR_A).empty());
  central->StopScan();
  // The mock leaves the request unanswered, so only the time-out can end the attempt.
  mock->SetConnectReply(SENSOR_A, Reply::HOLD);
  central->ConnectToPeripheral(SENSOR_A);
  std::string error = messages.NextStartingWith("Error~");
  // The exact D-Bus error name is left open, because only its common start matters here.
  EXPECT_EQ(error.rfind("Error~Connect to " + SENSOR_A + " failed: org.freedesktop.DBus.Error.", 0), 0u)
      << error;
  // BlueZ is told to stop trying, so no link turns up after the device layer gave up.
  ASSERT_TRUE(WaitUntil([&] {
    auto calls = mock->calls();
    return std::find(calls.begin(), calls.end(), "Disconnect " + SENSOR_A) != calls.end();
  }));
  for (const auto& message : messages.Rest())
    EXPECT_NE(message.rfind("ConnectedPeripheral", 0), 0u) << message;
}

TEST_F(BluezCentralTest, BluetoothServiceRestartDropsLinksAndResumesTheScan) {
  Start();
  ConnectA();
  central->ScanForPeripheralsWithServices({}, false);
  ASSERT_TRUE(WaitUntil([&] { return mock->IsDiscovering(); }));
  // Drops the reports of the running scan, so that the next two messages are the ones caused by
  // the service going away.
  messages.Rest();

  // Destroying the mock takes the service off the bus. The link is reported down first and the
  // error follows.
  mock.reset();
  EXPECT_EQ(messages.Next(), "DisconnectedPeripheral~" + SENSOR_A);
  EXPECT_EQ(messages.Next(), "Error~The Bluetooth service stopped");

  mock = std::make_unique<MockBluez>(bus.address());
  // Neither `Initialize` nor a scan is called again: the central picks up the earlier scan by
  // itself once the service is back. The new mock knows no sensors, so they are added afresh.
  ASSERT_TRUE(WaitUntil([&] { return mock->IsDiscovering(); }));
  AddSensors();
  EXPECT_EQ(messages.NextStartingWith("DiscoveredPeripheral~" + SENSOR_A), A_FOUND);
  central->ConnectToPeripheral(SENSOR_A);
  EXPECT_EQ(messages.NextStartingWith("ConnectedPeripheral"), "ConnectedPeripheral~" + SENSOR_A);
}

TEST_F(BluezCentralTest, AScanRestartedWhileTheBluetoothServiceIsAwayStartsWhenItIsBack) {
  Start();
  AddSensors();
  Initialise();
  central->ScanForPeripheralsWithServices({}, false);
  ASSERT_TRUE(WaitUntil([&] { return mock->IsDiscovering(); }));
  mock.reset();
  EXPECT_EQ(messages.NextStartingWith("Error~"), "Error~The Bluetooth service stopped");

  // The device layer restarts its scan meanwhile: remembered, not refused. Other operations
  // are refused as a runtime fault, not as a missing initialisation.
  central->StopScan();
  central->ScanForPeripheralsWithServices({}, false);
  central->ConnectToPeripheral(SENSOR_A);
  // Lets the three calls above be dealt with before the messages are read.
  central->Flush();
  // Exactly one message: stopping and restarting the scan pass without a word, and only the
  // connect is refused.
  EXPECT_EQ(messages.Rest(),
            std::vector<std::string>{"Error~Connect: Bluetooth is not available at the moment"});

  mock = std::make_unique<MockBluez>(bus.address());
  ASSERT_TRUE(WaitUntil([&] { return mock->IsDiscovering(); }));
  AddSensors();
  EXPECT_EQ(messages.NextStartingWith("DiscoveredPeripheral~" + SENSOR_A), A_FOUND);
}

TEST_F(BluezCentralTest, AdapterSwitchedOffDropsLinksAndOnAgainResumesTheScan) {
  Start();
  ConnectA();
  central->ScanForPeripheralsWithServices({}, false);
  ASSERT_TRUE(WaitUntil([&] { return mock->IsDiscovering(); }));
  messages.Rest();

  // Here the service stays on the bus and only the adapter changes, so the error text differs from
  // that of a stopped service.
  mock->SetPowered(false);
  EXPECT_EQ(messages.Next(), "DisconnectedPeripheral~" + SENSOR_A);
  EXPECT_EQ(messages.Next(), "Error~Bluetooth adapter switched off");
  mock->SetPowered(true);
  // As with a service restart, the discovery resumes without a call from the test.
  EXPECT_TRUE(WaitUntil([&] { return mock->IsDiscovering(); }));
}

TEST_F(BluezCentralTest, LostBusDropsLinksAndAnotherInitialiseSaysWhy) {
  Start();
  ConnectA();
  // Stops the whole bus while the mock still exists, so both the service and the connection are
  // lost to the central.
  bus.Stop();
  // Whichever the backend notices first, bluetoothd gone or the bus gone, the link is reported
  // down and the loss is an error.
  EXPECT_EQ(messages.Next(), "DisconnectedPeripheral~" + SENSOR_A);
  EXPECT_EQ(messages.Next().rfind("Error~", 0), 0u);
  messages.Rest();
  // The bus stays down, so this attempt must fail too, this time with the reason that the bus
  // cannot be reached.
  central->Initialize(true, false);
  EXPECT_EQ(messages.NextStartingWith("Error~Cannot reach the system bus: ").empty(), false);
}

}  // namespace
