// One simulated sensor driven through the BLE operations for a whole session, and each fault the
// simulated plugin can inject, as the device layer sees them.

#include <gtest/gtest.h>

#include <cmath>

#include "BleTestSupport.h"
#include "engine/Log.h"
#include "platform/ble/SimulatedBlePlugin.h"

using namespace bletest;
using OrvelConnect::BluetoothLEHardwareInterface;
using platform::SimulatedBlePlugin;
using platform::SimulatedPeripheral;

namespace {

// The UUIDs are spelled in full and in lower case because the tests compare event strings
// character by character with what the callbacks report.
constexpr const char* OPERATIONAL = "000074bd-0000-1000-8000-00805f9b34fb";
constexpr const char* LED = "000007ed-0000-1000-8000-00805f9b34fb";
constexpr const char* KEEP_ALIVE = "000047ee-0000-1000-8000-00805f9b34fb";

// Reads a big-endian signed 16-bit value in units of 1/10000. Bytes D8 F0 make 55536, which wraps
// to -10000 and gives -1.0. A value above 10000 first loses 10000, so 12500 gives 0.25 while
// exactly 10000 stays 1.0. The caller must make sure that index at + 1 exists.
float Component(const Bytes& b, int at) {
  int v = b[at] * 256 + b[at + 1];
  if (v & 0x8000) v -= 65536;
  if (v > 10000) v -= 10000;
  return static_cast<float>(v) / 10000.0f;
}

// Gives each test a simulated plugin with one sensor and helpers that turn callbacks into strings
// in events. Comparing that list checks the order of the callbacks as well as their arguments.
class SimulatedSessionTest : public BleFixture {
 protected:
  // The plugin is installed before a test calls Initialize, and a test may still set a fault in
  // between. Battery level 81 and firmware version 7 are values that the session test looks for
  // again in bytes 19 and 18 of the packets.
  void SetUp() override {
    sim = SimulatedBlePlugin::Install();
    SimulatedPeripheral sensor;
    sensor.name = "orvel-3F2A";
    sensor.address = ADDRESS;
    sensor.batteryLevel = 81;
    sensor.firmwareVersion = 7;
    sim->AddPeripheral(sensor);
    platform::ScriptedJointMovement::Options movement;
    movement.fromDegrees = 0;
    movement.toDegrees = 90;
    movement.periodSeconds = 2.0;
    scripted = std::make_shared<platform::ScriptedJointMovement>(movement);
    sim->SetMovement(scripted);
  }

  BluetoothLEHardwareInterface& ble() { return *BluetoothLEHardwareInterface::Instance; }

  // Initialisation gets its own 0.1 seconds so that its callback runs before the connection is
  // asked for. The following half second covers the connection and the discovery of services and
  // characteristics. Faults that affect either step have to be set before this call.
  void InitialiseAndConnect() {
    ble().Initialize(
        true, false, [&] { events.push_back("initialised"); },
        [&](const std::string& e) { events.push_back("error:" + e); });
    engine_.Advance(0.1);
    ble().ConnectToPeripheral(
        ADDRESS, [&](const std::string& a) { events.push_back("connected:" + a); },
        [&](const std::string& a, const std::string& s) { events.push_back("service:" + a + ":" + s); },
        [&](const std::string& a, const std::string& s, const std::string& c) {
          events.push_back("characteristic:" + a + ":" + s + ":" + c);
        },
        [&](const std::string& a) { events.push_back("lost:" + a); });
    engine_.Advance(0.5);
  }

  // Only makes the request. The state callback and the packets arrive while the engine advances,
  // so the caller has to advance it before looking at the results.
  void Subscribe() {
    ble().SubscribeCharacteristicWithDeviceAddress(
        ADDRESS, SENSOR_SERVICE, SENSOR_CHARACTERISTIC,
        [&](const std::string& a, const std::string& c) { events.push_back("subscribed:" + a + ":" + c); },
        [&](const std::string& a, const std::string& c, const Bytes& d) {
          packets.push_back(d);
          packetAddress = a + ":" + c;
        });
  }

  std::shared_ptr<SimulatedBlePlugin> sim;
  std::shared_ptr<platform::ScriptedJointMovement> scripted;
  // Grows for the whole test and is not cleared on a disconnect or a fault, so tests compare its
  // size before and after a step.
  std::vector<Bytes> packets;
  // Holds the source of the latest packet only, as address and characteristic joined by a colon.
  std::string packetAddress;
};

TEST_F(SimulatedSessionTest, OneSensorFromInitialisationToDisconnection) {
  InitialiseAndConnect();
  const std::string a = ADDRESS;
  // The order matters here: the connection comes first, then each service directly followed by its
  // own characteristics.
  EXPECT_EQ(events, (std::vector<std::string>{
                        "initialised",
                        "connected:" + a,
                        "service:" + a + ":00001800-0000-1000-8000-00805f9b34fb",
                        "characteristic:" + a +
                            ":00001800-0000-1000-8000-00805f9b34fb:00002a00-0000-1000-8000-00805f9b34fb",
                        "service:" + a + ":" + SENSOR_SERVICE,
                        "characteristic:" + a + ":" + SENSOR_SERVICE + ":" + SENSOR_CHARACTERISTIC,
                        "service:" + a + ":" + OPERATIONAL,
                        "characteristic:" + a + ":" + OPERATIONAL + ":" + LED,
                        "characteristic:" + a + ":" + OPERATIONAL + ":" + KEEP_ALIVE,
                    }));
  events.clear();
  Subscribe();
  engine_.Advance(1.0);
  ASSERT_EQ(events, (std::vector<std::string>{"subscribed:" + a + ":" + SENSOR_CHARACTERISTIC}));
  // 50 notifications a second, each the 20-byte packet.
  EXPECT_NEAR(static_cast<double>(packets.size()), 50.0, 2.0);
  EXPECT_EQ(packetAddress, a + ":" + SENSOR_CHARACTERISTIC);
  for (const Bytes& p : packets) {
    // An ASSERT, because the reads up to index 19 below would run past the end of a shorter
    // packet.
    ASSERT_EQ(p.size(), 20u);
    // Looks at the two lowest bits only; the other bits of this byte may have any value.
    EXPECT_EQ(p[16] & 3, 3);
    EXPECT_EQ(p[17], 0);  // one orientation sensor
    EXPECT_EQ(p[18], 7);
    EXPECT_EQ(p[19], 81);
    float w = Component(p, 0), x = Component(p, 2), y = Component(p, 4), z = Component(p, 6);
    // The four components form a unit quaternion, so their squares add up to 1. The tolerance
    // leaves room for the steps of 1/10000 in which they are sent.
    EXPECT_NEAR(w * w + x * x + y * y + z * z, 1.0f, 0.001f);
  }

  // Writes are acknowledged with the characteristic, and recorded for the test.
  events.clear();
  ble().WriteCharacteristic(a, OPERATIONAL, LED, {255, 0, 40, 50, 50}, 5, true,
                            [&](const std::string& c) { events.push_back("written:" + c); });
  // Issued before the first write is acknowledged, so its callback takes the place of the first
  // one. Both acknowledgements therefore arrive as "kept:", and only the characteristic passed in
  // tells them apart.
  ble().WriteCharacteristic(a, OPERATIONAL, KEEP_ALIVE, {1}, 1, true,
                            [&](const std::string& c) { events.push_back("kept:" + c); });
  engine_.Advance(0.1);
  EXPECT_EQ(events,
            (std::vector<std::string>{"kept:" + std::string(LED), "kept:" + std::string(KEEP_ALIVE)}));
  EXPECT_EQ(sim->LedColours(a), (std::vector<platform::SimulatedLedColour>{{255, 0, 40, 50, 50}}));
  EXPECT_EQ(sim->KeepAliveCount(a), 1);

  events.clear();
  ble().DisconnectPeripheral(a, [&](const std::string& x) { events.push_back("disconnected:" + x); });
  // Taken after the request but before a frame runs. Packets already on their way may still be
  // delivered, hence the allowance of two below.
  std::size_t before = packets.size();
  engine_.Advance(0.5);
  // A requested disconnection calls both the callback given when connecting and the one given
  // here, in that order.
  EXPECT_EQ(events, (std::vector<std::string>{"lost:" + a, "disconnected:" + a}));
  EXPECT_LE(packets.size(), before + 2);
  EXPECT_FALSE(sim->IsConnected(a));
}

TEST_F(SimulatedSessionTest, TheScanReportsEveryAdvertisingPeripheralRepeatedlyWithRssiAndData) {
  SimulatedPeripheral kettle;
  kettle.name = "Kettle-5B";
  kettle.advertisedServices = {"180a"};
  // The kettle is given no address, so the one that AddPeripheral returns is needed to recognise
  // it in the results.
  std::string kettleAddress = sim->AddPeripheral(kettle);
  ble().Initialize(true, false, nullptr, nullptr);
  engine_.Advance(0.1);
  std::vector<std::string> found;
  std::map<std::string, int> adverts;
  std::map<std::string, Bytes> data;
  ble().ScanForPeripheralsWithServices(
      {}, [&](const std::string& a, const std::string& n) { found.push_back(a + "=" + n); },
      [&](const std::string& a, const std::string&, int rssi, const Bytes& d) {
        ++adverts[a];
        EXPECT_LT(rssi, -40);
        data[a] = d;
      },
      false);
  engine_.Advance(1.05);
  // The first callback names each peripheral once, although the second one goes on reporting
  // adverts from the same address.
  EXPECT_EQ(found, (std::vector<std::string>{ADDRESS + "=orvel-3F2A", kettleAddress + "=Kettle-5B"}));
  EXPECT_GE(adverts[ADDRESS], 4);
  // Flags, then the complete local name.
  const Bytes& ad = data[ADDRESS];
  // The 3 bytes of flags, a length byte, a type byte and the 10 letters of the name make 15. The
  // length byte is 11 because it counts the type byte together with the name.
  ASSERT_GE(ad.size(), 15u);
  EXPECT_EQ((Bytes{ad[0], ad[1], ad[2], ad[3], ad[4]}), (Bytes{0x02, 0x01, 0x06, 11, 0x09}));
  EXPECT_EQ(std::string(ad.begin() + 5, ad.begin() + 15), "orvel-3F2A");

  // A service list keeps only the peripherals that advertise one of the services.
  found.clear();
  // The new scan replaces the running one. The sensor matches although the service is given here
  // as four upper-case digits; the kettle advertises only 180a and is left out.
  ble().ScanForPeripheralsWithServices(
      {"B055"}, [&](const std::string& a, const std::string&) { found.push_back(a); }, nullptr, false);
  engine_.Advance(0.6);
  EXPECT_EQ(found, (std::vector<std::string>{ADDRESS}));
  ble().StopScan();
  // Lets reports that were queued before the stop run out, so that the list cleared next can only
  // be filled by a scan that is still going.
  engine_.Advance(0.1);
  found.clear();
  engine_.Advance(1.0);
  EXPECT_TRUE(found.empty());
}

TEST_F(SimulatedSessionTest, ShortUuidFormsAreReportedForDiscoveryButNotForNotificationState) {
  SimulatedPeripheral apple;
  apple.name = "orvel-AAAA";
  apple.address = OTHER;
  apple.shortUuids = true;
  sim->AddPeripheral(apple);
  ble().Initialize(true, false, nullptr, nullptr);
  engine_.Advance(0.1);
  ble().ConnectToPeripheral(
      OTHER, nullptr, [&](const std::string&, const std::string& s) { events.push_back(s); },
      [&](const std::string&, const std::string& s, const std::string& c) { events.push_back(s + "/" + c); },
      nullptr);
  engine_.Advance(0.5);
  // A short form is the fifth to eighth digit of the full UUID, so 000074bd-... is reported as
  // 74BD.
  EXPECT_EQ(events, (std::vector<std::string>{"1800", "1800/2A00", "B055", "B055/2829", "74BD", "74BD/07ED",
                                              "74BD/47EE"}));
  events.clear();
  ble().SubscribeCharacteristicWithDeviceAddress(
      OTHER, "B055", "2829",
      [&](const std::string& a, const std::string& c) { events.push_back(a + "|" + c); },
      [&](const std::string&, const std::string&, const Bytes& d) { packets.push_back(d); });
  engine_.Advance(0.2);
  // The subscription was made with the short form, yet its state callback carries the full UUID.
  // Code that matches the two has to normalise them first.
  EXPECT_EQ(events, (std::vector<std::string>{OTHER + "|" + SENSOR_CHARACTERISTIC}));
  EXPECT_FALSE(packets.empty());
}

TEST_F(SimulatedSessionTest, InitialisationFailsTheAskedNumberOfTimes) {
  sim->FailInitialize(2, "adapter off");
  for (int i = 0; i < 3; ++i) {
    ble().Initialize(
        true, false, [&] { events.push_back("ok"); }, [&](const std::string& e) { events.push_back(e); });
    // Each attempt is given time to report before the next one starts, which keeps the three
    // results apart and in order.
    engine_.Advance(0.1);
  }
  EXPECT_EQ(events, (std::vector<std::string>{"adapter off", "adapter off", "ok"}));
}

TEST_F(SimulatedSessionTest, ADroppedLinkIsReportedAndEndsTheStream) {
  InitialiseAndConnect();
  Subscribe();
  engine_.Advance(0.5);
  events.clear();
  sim->DropLink(ADDRESS);
  // Two frames deliver what was queued before the drop. Without them a late packet would be
  // counted as one sent after it.
  engine_.RunFrames(2);
  std::size_t count = packets.size();
  engine_.Advance(1.0);
  EXPECT_EQ(events, (std::vector<std::string>{"lost:" + ADDRESS}));
  EXPECT_EQ(packets.size(), count);
}

TEST_F(SimulatedSessionTest, ASilentStreamKeepsTheLinkButSendsNothingUntilItResumes) {
  InitialiseAndConnect();
  Subscribe();
  engine_.Advance(0.5);
  sim->SetSilent(ADDRESS, true);
  // Drains packets sent before the silence, so the count is a firm starting point. The test writes
  // no keep-alive, so longer waits may run into the link drop that
  // WithoutKeepAliveWritesTheSensorDropsTheLink checks.
  engine_.RunFrames(2);
  std::size_t count = packets.size();
  engine_.Advance(3.0);
  EXPECT_EQ(packets.size(), count);
  EXPECT_TRUE(sim->IsConnected(ADDRESS));
  sim->SetSilent(ADDRESS, false);
  engine_.Advance(0.5);
  // Half a second at 50 notifications a second gives 25, so the stream resumes at its normal rate
  // and does not make up for the silent time.
  EXPECT_NEAR(static_cast<double>(packets.size() - count), 25.0, 2.0);
}

TEST_F(SimulatedSessionTest, AnUnconfirmedSubscriptionSendsNeitherStateNorValues) {
  sim->SetSubscriptionConfirmed(ADDRESS, false);
  InitialiseAndConnect();
  // Removes the connection events, so an empty list afterwards means that no subscription state
  // was reported.
  events.clear();
  Subscribe();
  engine_.Advance(2.0);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(packets.empty());
  EXPECT_TRUE(sim->IsConnected(ADDRESS));
}

TEST_F(SimulatedSessionTest, AnUnansweredConnectionAttemptSendsNothing) {
  sim->SetConnectAnswered(ADDRESS, false);
  InitialiseAndConnect();
  engine_.Advance(8.0);
  // Neither the connected nor the lost callback comes within the 8.5 seconds, so a caller gets no
  // event that tells it the attempt has come to nothing.
  EXPECT_EQ(events, (std::vector<std::string>{"initialised"}));
  EXPECT_FALSE(sim->IsConnected(ADDRESS));
}

TEST_F(SimulatedSessionTest, ShortPacketsArriveCut) {
  sim->SetPacketLength(ADDRESS, 12);
  InitialiseAndConnect();
  Subscribe();
  engine_.Advance(0.3);
  ASSERT_FALSE(packets.empty());
  for (const Bytes& p : packets) EXPECT_EQ(p.size(), 12u);
  // A packet cut to nothing is an empty value, which the receiver drops.
  sim->SetPacketLength(ADDRESS, 0);
  // Lets the 12-byte packets that are still queued arrive before the count is taken.
  engine_.RunFrames(2);
  std::size_t count = packets.size();
  engine_.Advance(0.5);
  EXPECT_EQ(packets.size(), count);
}

TEST_F(SimulatedSessionTest, WithoutKeepAliveWritesTheSensorDropsTheLink) {
  InitialiseAndConnect();
  Subscribe();
  // Eight seconds is longer than the 5.5 seconds that end the link below, so it is the write in
  // each second that holds the connection.
  for (int second = 0; second < 8; ++second) {
    ble().WriteCharacteristic(ADDRESS, OPERATIONAL, KEEP_ALIVE, {1}, 1, true, nullptr);
    engine_.Advance(1.0);
  }
  EXPECT_TRUE(sim->IsConnected(ADDRESS));
  EXPECT_EQ(sim->KeepAliveCount(ADDRESS), 8);
  events.clear();
  engine_.Advance(5.5);
  EXPECT_EQ(events, (std::vector<std::string>{"lost:" + ADDRESS}));
  EXPECT_FALSE(sim->IsConnected(ADDRESS));
}

TEST_F(SimulatedSessionTest, GarbledMessagesAreDroppedOrTakenWithoutHarm) {
  engine::LogCapture log;
  // Set before connecting, so the messages of initialisation and discovery can be spoiled as well
  // as the values.
  sim->SetGarbleProbability(0.3);
  InitialiseAndConnect();
  Subscribe();
  engine_.Advance(3.0);
  sim->SetGarbleProbability(0.0);
  auto sent = sim->SentMessages();
  // Some messages were spoiled; the rest of the stream still arrived whole.
  int spoiled = 0;
  // A '*' or '%' in the recorded text is how the test recognises a spoiled message.
  for (const std::string& m : sent)
    if (m.find('*') != std::string::npos || m.find('%') != std::string::npos) ++spoiled;
  EXPECT_GT(spoiled, 0);
  for (const Bytes& p : packets) EXPECT_LE(p.size(), 20u);
  EXPECT_FALSE(log.Contains(engine::LogLevel::ERROR, "BLE:"));
}

TEST(SimulatedDeterminism, TheSameSeedGivesTheSameMessages) {
  // Builds a new engine, interface and plugin for each run and resets the factory before and
  // after, so nothing carries over from one run to the next. The seed is the only input that
  // differs.
  auto run = [](uint32_t seed) {
    engine::TestEngine fresh;
    platform::BlePluginFactory::Reset();
    OrvelConnect::BluetoothLEHardwareInterfaceScript impl;
    SimulatedBlePlugin::Options options;
    options.seed = seed;
    auto s = SimulatedBlePlugin::Install(options);
    SimulatedPeripheral p;
    p.address = ADDRESS;
    s->AddPeripheral(p);
    platform::ScriptedJointMovement::Options noisy;
    noisy.noiseDegrees = 3.0f;
    s->SetMovement(std::make_shared<platform::ScriptedJointMovement>(noisy));
    // Garbling brings chance into the messages, which lets two different seeds lead to different
    // recordings.
    s->SetGarbleProbability(0.2);
    impl.Initialize(true, false, nullptr, nullptr);
    fresh.Advance(0.1);
    impl.ScanForPeripheralsWithServices({}, nullptr, nullptr, false);
    impl.ConnectToPeripheral(ADDRESS, nullptr, nullptr, nullptr, nullptr);
    fresh.Advance(0.3);
    impl.SubscribeCharacteristicWithDeviceAddress(ADDRESS, "b055", "2829", nullptr, nullptr);
    fresh.Advance(1.0);
    auto sent = s->SentMessages();
    platform::BlePluginFactory::Reset();
    return sent;
  };
  auto first = run(7);
  EXPECT_EQ(first, run(7));
  EXPECT_NE(first, run(8));
}

}  // namespace
