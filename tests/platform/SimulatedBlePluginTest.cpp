/*
 * Drives the simulated BLE plugin through its android calls and checks the messages it answers
 * with. Answers wait until Step brings the plugin's time to them; they then reach the message sink
 * as text with fields separated by ~, sensor values in base64. The usual order is initialise,
 * connect, wait for discovery, subscribe, then stream. The fixture steps one plugin by hand, later
 * tests build their own for record limits, faults and refused peripherals, and the last lets an
 * engine's frame loop do the stepping.
 */
#include "platform/ble/SimulatedBlePlugin.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cmath>

#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/TestEngine.h"
#include "platform/ble/BlePluginFactory.h"

using namespace platform;

namespace {

const std::string A = "C0:00:00:00:00:0A";
const std::string SENSOR = SimulatedBlePlugin::SENSOR_CHARACTERISTIC;

// Decoded bytes are fewer than the characters, so the text's length is room enough, and n cuts the
// result to its real size. Text that does not decode gives an empty vector, which the size check
// of 20 in the movement test would catch.
std::vector<uint8_t> FromBase64(const std::string& text) {
  std::vector<uint8_t> out(text.size());
  std::size_t n = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &n, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return {};
  out.resize(n);
  return out;
}

std::vector<std::string> Split(const std::string& m) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // i runs one past the last character so that the final field is pushed too; a message without ~
  // gives one part, so element 0 exists whatever the text.
  for (std::size_t i = 0; i <= m.size(); ++i)
    if (i == m.size() || m[i] == '~') {
      parts.push_back(m.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

float Component(const std::vector<uint8_t>& b, int at) {
  int v = b[at] * 256 + b[at + 1];
  // The pair is a signed 16-bit number, high byte first: D8 F0 is 55536, less 65536 is -10000,
  // which gives -1.0.
  if (v & 0x8000) v -= 65536;
  return static_cast<float>(v) / 10000.0f;
}

engine::Quaternion QuaternionAt(const std::vector<uint8_t>& b, int at) {
  // The packet holds w, x, y, z in that order from at onwards, while the braces take w last.
  return {Component(b, at + 2), Component(b, at + 4), Component(b, at + 6), Component(b, at)};
}

// The plugin stepped by hand with its messages collected: no engine, no frames.
class PluginTest : public ::testing::Test {
 protected:
  PluginTest() {
    plugin.SetMessageSink([this](const std::string& m) { messages.push_back(m); });
    SimulatedPeripheral p;
    p.address = A;
    p.name = "orvel-000A";
    plugin.AddPeripheral(p);
  }

  // Steps every 10 ms and then on t itself. The 1e-9 keeps a sum that rounding left just under t
  // from adding one more step. now changes here alone, so after a direct plugin.Step it is still
  // at the earlier time.
  void StepTo(double t) {
    for (; now < t - 1e-9; now += 0.01) plugin.Step(now);
    plugin.Step(t);
    now = t;
  }

  std::vector<std::string> Kinds() const {
    std::vector<std::string> kinds;
    for (const std::string& m : messages) kinds.push_back(Split(m)[0]);
    return kinds;
  }

  std::vector<std::vector<uint8_t>> Values() const {
    std::vector<std::vector<uint8_t>> values;
    for (const std::string& m : messages) {
      auto parts = Split(m);
      if (parts[0] == "DidUpdateValueForCharacteristic") values.push_back(FromBase64(parts[3]));
    }
    return values;
  }

  void ConnectAndSubscribe() {
    // Counted from time 0, so it belongs before a test has stepped past 0.5. Half a second covers
    // initialising, connecting and discovery; the next 0.1 s lets the subscription take hold, and
    // clearing the messages leaves a streaming link at 0.6 with an empty list.
    plugin.androidBluetoothInitialize(true, false);
    plugin.androidBluetoothConnectToPeripheral(A);
    StepTo(0.5);
    plugin.androidSubscribeCharacteristic(A, "0000B055-0000-1000-8000-00805F9B34FB",
                                          "00002829-0000-1000-8000-00805F9B34FB");
    StepTo(0.6);
    messages.clear();
  }

  SimulatedBlePlugin plugin;
  std::vector<std::string> messages;
  double now = 0.0;
};

TEST_F(PluginTest, AnswersComeAfterTheResponseDelayInSequenceOrder) {
  plugin.androidBluetoothInitialize(true, false);
  plugin.Step(0.01);
  EXPECT_TRUE(messages.empty());
  plugin.Step(0.02);
  EXPECT_EQ(messages, (std::vector<std::string>{"Initialized"}));
  // The lower-case address finds the peripheral registered in upper case. Discovery reports three
  // services, each before its characteristics, the last with two.
  plugin.androidBluetoothConnectToPeripheral("c0:00:00:00:00:0a");
  StepTo(0.5);
  EXPECT_EQ(Kinds(), (std::vector<std::string>{"Initialized", "ConnectedPeripheral", "DiscoveredService",
                                               "DiscoveredCharacteristic", "DiscoveredService",
                                               "DiscoveredCharacteristic", "DiscoveredService",
                                               "DiscoveredCharacteristic", "DiscoveredCharacteristic"}));
  EXPECT_EQ(messages[1], "ConnectedPeripheral~" + A);
  EXPECT_TRUE(plugin.IsConnected(A));
  messages.clear();
  // The short ids work as well as the long ones in ConnectAndSubscribe, and the confirmation comes
  // before the first value.
  plugin.androidSubscribeCharacteristic(A, "B055", "2829");
  StepTo(0.53);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0], "DidUpdateNotificationStateForCharacteristic~" + A + "~" + SENSOR);
  EXPECT_TRUE(plugin.IsSubscribed(A));
}

TEST_F(PluginTest, NotificationsFollowTheRateAndALongStallSendsOnlyTheLastSecond) {
  plugin.SetNotificationRate(A, 100);
  // Zero turns the keep-alive limit off; with it on, the link would drop during the long step, as
  // no keep-alive is written.
  plugin.SetKeepAliveTimeout(A, 0);
  ConnectAndSubscribe();
  StepTo(1.6);
  EXPECT_NEAR(static_cast<double>(Values().size()), 100, 1);
  messages.clear();
  int before = plugin.NotificationCount(A);
  // From 1.6 to 30 s, 2840 notifications would fall due at 100 a second; about 100 are sent and
  // counted, the rest skipped.
  plugin.Step(30.0);
  EXPECT_NEAR(static_cast<double>(Values().size()), 100, 1);
  EXPECT_EQ(plugin.NotificationCount(A) - before, static_cast<int>(Values().size()));
}

TEST_F(PluginTest, EachSensorTypeCarriesItsMovement) {
  ScriptedJointMovement::Options o;
  o.fromDegrees = 0;
  o.toDegrees = 80;
  o.periodSeconds = 2;
  plugin.SetMovement(std::make_shared<ScriptedJointMovement>(o));
  SimulatedPeripheral dual;
  dual.address = "C0:00:00:00:00:07";
  dual.sensorType = 7;
  dual.calibrationLevel = 1;
  SimulatedPeripheral linear;
  linear.address = "C0:00:00:00:00:08";
  linear.sensorType = 8;
  SimulatedPeripheral distal;
  distal.address = "C0:00:00:00:00:0B";
  distal.segment = 1;
  for (const auto& p : {dual, linear, distal}) plugin.AddPeripheral(p);
  plugin.androidBluetoothInitialize(true, false);
  for (const std::string& address : plugin.Addresses()) plugin.androidBluetoothConnectToPeripheral(address);
  StepTo(0.5);
  for (const std::string& address : plugin.Addresses())
    plugin.androidSubscribeCharacteristic(address, "B055", "2829");
  StepTo(0.52);
  messages.clear();
  StepTo(1.5);  // the joint is at its end angle at 1.0 s

  std::map<std::string, std::vector<uint8_t>> atEnd;
  for (const std::string& m : messages) {
    auto parts = Split(m);
    if (parts[0] == "DidUpdateValueForCharacteristic" && parts[2] == SENSOR && !atEnd.count(parts[1])) {
      auto bytes = FromBase64(parts[3]);
      // Keeps the first packet of the linear sensor with byte 0 at 255, its value at the end
      // angle. Packets of the others do not get in, so the map shows just that the linear sensor
      // got there.
      if (parts[1] == linear.address ? bytes[0] == 255 : false) atEnd[parts[1]] = bytes;
    }
  }
  ASSERT_TRUE(atEnd.count(linear.address));
  // Every packet of the others: quaternions of unit length, joint angle between the limits.
  float maxDual = 0, maxPair = 0;
  std::vector<uint8_t> last0;
  for (const std::string& m : messages) {
    auto parts = Split(m);
    if (parts[0] != "DidUpdateValueForCharacteristic") continue;
    auto b = FromBase64(parts[3]);
    ASSERT_EQ(b.size(), 20u);
    if (parts[1] == dual.address) {
      EXPECT_EQ(b[16] & 3, 1);
      EXPECT_EQ(b[17], 7);
      // The dual sensor carries both segments, so the joint angle lies within one packet. The
      // distal sensor is compared with identity instead, which works because the proximal segment
      // stays there, as the check on the fixture's own sensor shows.
      maxDual = std::max(maxDual, engine::Quaternion::Angle(QuaternionAt(b, 0), QuaternionAt(b, 8)));
    } else if (parts[1] == distal.address) {
      maxPair =
          std::max(maxPair, engine::Quaternion::Angle(engine::Quaternion::identity(), QuaternionAt(b, 0)));
    } else if (parts[1] == A) {
      EXPECT_NEAR(engine::Quaternion::Angle(engine::Quaternion::identity(), QuaternionAt(b, 0)), 0, 0.1);
    } else if (parts[1] == linear.address) {
      EXPECT_EQ(b[17], 8);
      EXPECT_EQ(b[1], 0);
    }
  }
  EXPECT_NEAR(maxDual, 80, 0.5);
  EXPECT_NEAR(maxPair, 80, 0.5);
}

TEST_F(PluginTest, AnswersOfAnEndedLinkAreNotSent) {
  plugin.androidBluetoothInitialize(true, false);
  plugin.androidBluetoothConnectToPeripheral(A);
  // One step to 0.03 delivers the answers to both calls; the drop then discards the discovery
  // answers still waiting.
  plugin.Step(0.03);  // connected, discovery still to come
  plugin.DropLink(A);
  StepTo(0.5);
  EXPECT_EQ(Kinds(),
            (std::vector<std::string>{"Initialized", "ConnectedPeripheral", "DisconnectedPeripheral"}));
  EXPECT_FALSE(plugin.IsConnected(A));
}

TEST_F(PluginTest, EachPauseCallSwitchesBetweenHoldingAndDeliveringInOrder) {
  plugin.SetKeepAliveTimeout(A, 0);
  ConnectAndSubscribe();
  // The same call pauses and resumes. While paused, time goes on and messages are held, here 0.2 s
  // of values and then a disconnection.
  plugin.androidBluetoothPause();
  EXPECT_TRUE(plugin.IsPaused());
  StepTo(0.8);
  plugin.DropLink(A);
  StepTo(1.0);
  EXPECT_TRUE(messages.empty());
  plugin.androidBluetoothPause();
  StepTo(1.01);
  ASSERT_FALSE(messages.empty());
  // The held notifications first, then the disconnection that followed them.
  EXPECT_EQ(Kinds().front(), "DidUpdateValueForCharacteristic");
  EXPECT_EQ(messages.back(), "DisconnectedPeripheral~" + A);

  // A pause that lasts too long keeps the first messages and loses the rest, with one warning.
  engine::LogCapture log;
  plugin.androidBluetoothConnectToPeripheral(A);
  StepTo(1.5);
  plugin.androidSubscribeCharacteristic(A, "B055", "2829");
  StepTo(1.6);
  plugin.androidBluetoothPause();
  // Cleared once the pause has begun, so the count below holds just what came after resuming. The
  // 98 s of stream overrun the limit, and the loss is logged once rather than per message.
  messages.clear();
  StepTo(100.0);
  plugin.androidBluetoothPause();
  StepTo(100.01);
  EXPECT_EQ(messages.size(), SimulatedBlePlugin::MAX_HELD_MESSAGES);
  EXPECT_EQ(log.Count("paused too long"), 1);
}

TEST_F(PluginTest, WritesAreRecordedAndOnlyKnownCharacteristicsOfALinkAreAcknowledged) {
  engine::LogCapture log;
  plugin.androidBluetoothInitialize(true, false);
  // Sent before there is a link: the write is recorded as element 0 but gets no acknowledgement
  // and sets no colour.
  plugin.androidWriteCharacteristic(A, "74bd", "07ed", {1, 2, 3, 4, 5}, 5, true);
  ConnectAndSubscribe();
  // Six bytes with a length of 5: the sixth is cut off, as writes[1] shows.
  plugin.androidWriteCharacteristic(A, "000074BD-0000-1000-8000-00805F9B34FB",
                                    "000007ED-0000-1000-8000-00805F9B34FB", {9, 8, 7, 6, 5, 4}, 5, true);
  plugin.androidWriteCharacteristic(A, "74BD", "47EE", {1}, 1, true);
  // No acknowledgement is asked for, so this write counts as a keep-alive but is missing from
  // acks.
  plugin.androidWriteCharacteristic(A, "74BD", "47EE", {1}, 1, false);
  // A length of 9 with one byte given is cut to what is there, so writes[4] holds one byte.
  plugin.androidWriteCharacteristic(A, "74BD", "47EE", {1}, 9, true);
  // An unknown characteristic is recorded too, without an acknowledgement; that makes six writes
  // in all.
  plugin.androidWriteCharacteristic(A, "74BD", "1234", {1}, 1, true);
  StepTo(0.7);
  std::vector<std::string> acks;
  for (const std::string& m : messages)
    if (Split(m)[0] == "DidWriteCharacteristic") acks.push_back(m);
  EXPECT_EQ(acks, (std::vector<std::string>{"DidWriteCharacteristic~000007ed-0000-1000-8000-00805f9b34fb",
                                            "DidWriteCharacteristic~000047ee-0000-1000-8000-00805f9b34fb",
                                            "DidWriteCharacteristic~000047ee-0000-1000-8000-00805f9b34fb"}));
  EXPECT_EQ(plugin.LedColours(A), (std::vector<SimulatedLedColour>{{9, 8, 7, 6, 5}}));
  EXPECT_EQ(plugin.KeepAliveCount(A), 3);
  auto writes = plugin.Writes(A);
  ASSERT_EQ(writes.size(), 6u);
  EXPECT_EQ(writes[1].data, (std::vector<uint8_t>{9, 8, 7, 6, 5}));
  EXPECT_EQ(writes[4].data, (std::vector<uint8_t>{1}));
  EXPECT_TRUE(log.Contains("while not connected"));
  EXPECT_TRUE(log.Contains("refused"));
}

TEST_F(PluginTest, TheLinkDropsWhenKeepAliveWritesStop) {
  ConnectAndSubscribe();
  StepTo(4.0);
  plugin.androidWriteCharacteristic(A, "74BD", "47EE", {1}, 1, true);
  // 8.9 is 4.9 s after the write and 9.1 is 5.1 s after it, so the write restarted a limit of five
  // seconds; counted from the connection it would have run out by 5.5.
  StepTo(8.9);
  EXPECT_TRUE(plugin.IsConnected(A));
  StepTo(9.1);
  EXPECT_FALSE(plugin.IsConnected(A));
  EXPECT_EQ(messages.back(), "DisconnectedPeripheral~" + A);
}

TEST_F(PluginTest, DeInitialisingEndsEveryLinkAndStopsTheScan) {
  ConnectAndSubscribe();
  plugin.androidBluetoothScanForPeripheralsWithServices("", false);
  plugin.androidBluetoothDeInitialize();
  StepTo(1.0);
  // The link ends before DeInitialized is reported, and no value follows, though the sensor was
  // streaming until the call.
  EXPECT_EQ(Kinds(), (std::vector<std::string>{"DisconnectedPeripheral", "DeInitialized"}));
  EXPECT_FALSE(plugin.IsInitialized());
  EXPECT_FALSE(plugin.IsScanning());
  messages.clear();
  plugin.androidBluetoothConnectToPeripheral(A);
  StepTo(2.0);
  EXPECT_TRUE(messages.empty());
}

TEST_F(PluginTest, ReadsAndTheListOfConnectedPeripheralsAnswerForALink) {
  ConnectAndSubscribe();
  // Stops the stream so that the list holds the answers alone: the read and the list for b055 give
  // one each, the list for 180a none.
  plugin.SetSilent(A, true);
  plugin.androidReadCharacteristic(A, "1800", "2A00");
  plugin.androidBluetoothRetrieveListOfPeripheralsWithServices("b055");
  plugin.androidBluetoothRetrieveListOfPeripheralsWithServices("180a");
  StepTo(0.7);
  ASSERT_EQ(messages.size(), 2u);
  auto parts = Split(messages[0]);
  EXPECT_EQ(parts[2], SimulatedBlePlugin::DEVICE_NAME_CHARACTERISTIC);
  auto name = FromBase64(parts[3]);
  EXPECT_EQ(std::string(name.begin(), name.end()), "orvel-000A");
  EXPECT_EQ(messages[1], "RetrievedConnectedPeripheral~" + A + "~orvel-000A");
}

TEST(SimulatedBlePluginRecords, KeepOnlyTheNewestUpToTheLimit) {
  // An hour of streaming would otherwise keep every message, call and write it ever made.
  for (const std::size_t limit : {std::size_t{0}, std::size_t{50}, std::size_t{100000}}) {
    // 0 keeps nothing, 50 overflows and 100000 leaves room to spare, so the smaller of limit and
    // amount made is expected throughout.
    SCOPED_TRACE(limit);
    SimulatedBlePlugin::Options options;
    options.recordLimit = limit;
    SimulatedBlePlugin plugin(options);
    std::vector<std::string> messages;
    plugin.SetMessageSink([&](const std::string& m) { messages.push_back(m); });
    SimulatedPeripheral p;
    p.address = A;
    // No keep-alive is written in 19.5 s of streaming, so the limit must be off or the link would
    // drop and the stream end.
    p.keepAliveTimeoutSeconds = 0.0;
    plugin.AddPeripheral(p);
    plugin.androidBluetoothInitialize(true, false);
    plugin.androidBluetoothConnectToPeripheral(A);
    plugin.Step(0.5);
    plugin.androidSubscribeCharacteristic(A, "B055", "2829");
    for (double t = 0.5; t < 20.0; t += 0.05) plugin.Step(t);
    for (int i = 0; i < 200; ++i)
      plugin.androidWriteCharacteristic(A, "74BD", "07ED", {1, 2, 3, 4, 5}, 5, false);
    ASSERT_GT(messages.size(), 900u);
    const auto sent = plugin.SentMessages();
    EXPECT_EQ(std::min(limit, messages.size()), sent.size());
    if (!sent.empty()) {
      EXPECT_EQ(messages.back(), sent.back()) << "the newest are kept";
    }
    // 203 calls are initialise, connect, subscribe and 200 writes; adding the peripheral and
    // stepping do not count.
    EXPECT_EQ(std::min<std::size_t>(limit, 203), plugin.Calls().size());
    EXPECT_EQ(std::min<std::size_t>(limit, 200), plugin.Writes().size());
    EXPECT_EQ(std::min<std::size_t>(limit, 200), plugin.LedColours(A).size());
  }
}

TEST(SimulatedBlePluginFaults, HoldBackWhatARealSensorWouldNotSend) {
  struct Case {
    const char* name;
    std::function<void(SimulatedBlePlugin&)> fault;
    std::vector<std::string> kinds;
  };
  const std::vector<std::string> discovery = {"ConnectedPeripheral",      "DiscoveredService",
                                              "DiscoveredCharacteristic", "DiscoveredService",
                                              "DiscoveredCharacteristic", "DiscoveredService",
                                              "DiscoveredCharacteristic", "DiscoveredCharacteristic"};
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"connect unanswered", [](SimulatedBlePlugin& p) { p.SetConnectAnswered(A, false); }, {"Initialized"}},
      {"subscription unconfirmed", [](SimulatedBlePlugin& p) { p.SetSubscriptionConfirmed(A, false); },
       with({"Initialized"}, discovery)},
      {"initialisation failing", [](SimulatedBlePlugin& p) { p.FailInitialize(1, "off"); }, {"Error"}},
      {"silent stream", [](SimulatedBlePlugin& p) { p.SetSilent(A, true); },
       with(with({"Initialized"}, discovery), {"DidUpdateNotificationStateForCharacteristic"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedBlePlugin plugin;
    std::vector<std::string> got;
    plugin.SetMessageSink([&](const std::string& m) { got.push_back(Split(m)[0]); });
    SimulatedPeripheral p;
    p.address = A;
    plugin.AddPeripheral(p);
    c.fault(plugin);
    plugin.androidBluetoothInitialize(true, false);
    plugin.androidBluetoothConnectToPeripheral(A);
    for (double t = 0; t < 0.5; t += 0.01) plugin.Step(t);
    // Called in each case, linked or not; without a link it must add nothing to the expected
    // kinds. The loop after it ends at 2.0, before the five-second keep-alive limit could add a
    // disconnection.
    plugin.androidSubscribeCharacteristic(A, "B055", "2829");
    for (double t = 0.5; t < 2.0; t += 0.01) plugin.Step(t);
    EXPECT_EQ(got, c.kinds);
  }
}

TEST(SimulatedBlePluginScenario, RefusesPeripheralsThatCouldNotBeReportedSafely) {
  engine::LogCapture log;
  SimulatedBlePlugin plugin;
  // Order matters: the third is stored in upper case, so the fourth is a duplicate. A ~ in a name
  // would split a message field, and the last three have hyphens, five pairs and a G.
  const std::pair<SimulatedPeripheral, bool> cases[] = {
      {{.name = "orvel-1"}, true},
      {{.name = "orvel~1"}, false},
      {{.name = "orvel-2", .address = "c0:11:22:33:44:55"}, true},
      {{.name = "orvel-3", .address = "C0:11:22:33:44:55"}, false},
      {{.name = "orvel-4", .address = "C0-11-22-33-44-66"}, false},
      {{.name = "orvel-5", .address = "C0:11:22:33:44"}, false},
      {{.name = "orvel-6", .address = "G0:11:22:33:44:77"}, false},
  };
  for (const auto& [peripheral, ok] : cases)
    EXPECT_EQ(!plugin.AddPeripheral(peripheral).empty(), ok) << peripheral.name;
  EXPECT_EQ(plugin.Addresses().size(), 2u);
  EXPECT_EQ(plugin.Addresses()[1], "C0:11:22:33:44:55");
  // Addresses made from names are upper-case MAC addresses and stay apart for equal names.
  std::string first = plugin.AddPeripheral({.name = "orvel-9"});
  std::string second = plugin.AddPeripheral({.name = "orvel-9"});
  EXPECT_NE(first, second);
  for (char c : first + second) EXPECT_FALSE(c >= 'a' && c <= 'z');
}

// In an engine, the plugin steps itself from the frame loop and answers through message delivery.
class Listener : public engine::Behaviour {
 public:
  std::vector<std::string> got;
  void Awake() override {
    // Registered in Awake, so the handler is in place before the plugin has anything to deliver.
    RegisterMessage("OnBluetoothMessage", [this](const std::string& m) { got.push_back(m); });
  }
};

TEST(SimulatedBlePluginInEngine, StepsFromTheFrameLoopAndDeliversToTheReceiverObject) {
  engine::TestEngine engine;
  BlePluginFactory::Reset();
  // The plugin is given no pointer to the listener; it delivers to the object of this name.
  auto* listener = engine::GameObject::Create("BluetoothLEReceiver")->AddComponent<Listener>();
  auto plugin = SimulatedBlePlugin::Install();
  EXPECT_EQ(BlePluginFactory::getInstance(), plugin);
  plugin->androidBluetoothInitialize(true, false);
  EXPECT_TRUE(listener->got.empty());
  engine.Advance(0.1);
  EXPECT_EQ(listener->got, (std::vector<std::string>{"Initialized"}));
  ASSERT_NE(engine::GameObject::Find(SimulatedBlePlugin::DRIVER_OBJECT_NAME), nullptr);

  // A plugin installed later takes over the same driver; the old one stops.
  auto next = SimulatedBlePlugin::Install();
  // Set on the replaced plugin, whose failure must not reach the listener: the last message comes
  // from the new one.
  plugin->FailInitialize(1, "old plugin");
  next->androidBluetoothInitialize(true, false);
  engine.Advance(0.1);
  EXPECT_EQ(listener->got.back(), "Initialized");
  // No fixture resets the factory here, so the plugin is let go by hand while the engine still
  // exists.
  BlePluginFactory::Reset();
}

}  // namespace
