// Sensors come back after every kind of link trouble, and the loop's countdowns run in real time
// at any frame rate.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "engine/Log.h"
#include "motion/SensorScenario.h"

namespace OrvelConnect {
namespace {

using testing::FIRST;
using testing::ScriptedElbow;
using testing::SECOND;
using testing::Sensor;
using testing::SensorScenario;

// Two sensors of one player.
class Recovery : public testing::TwoSensorScenario {
 public:
  // Connected, in its pair and decoding values that keep coming.
  bool Streaming(const std::string& name) {
    auto device = Find(name);
    if (!device || !device->IsConnected() || device->Pair == nullptr) return false;
    const auto status = device->sensor->SensorStatus();
    return status == SENSOR_STATUS::RECEIVING || status == SENSOR_STATUS::CALIBRATED;
  }
};

class SensorRecoveryTest : public ::testing::Test, protected Recovery {};

TEST(SensorRecoveryStoryTest, ASensorStreamsAgainAfterEveryKindOfLinkTrouble) {
  // SECOND was connected last, so the plugin's connection callbacks are its own and its link
  // losses are seen at once.
  struct Case {
    const char* what;
    std::function<void(Recovery&)> before;  // before the first connection
    std::function<void(Recovery&)> fault;
  };
  const std::array<Case, 5> cases{{
      {"a drop, auto-connect half a second later", [](Recovery&) {},
       [](Recovery& t) {
         t.sim->DropLink(t.secondAddress);
         t.manager->autoConnectTimer = 0.5f;
       }},
      {"a drop with values still in flight, reconnected at once",
       [](Recovery& t) { t.sim->SetLateNotifications(t.secondAddress, 4); },
       [](Recovery& t) {
         t.sim->DropLink(t.secondAddress);
         t.engine.RunFrames(2);
         t.manager->ConnectToDevice(t.Find(SECOND));
       }},
      {"a user disconnect with values in flight, reconnected three frames later",
       [](Recovery& t) { t.sim->SetLateNotifications(t.secondAddress, 4); },
       [](Recovery& t) {
         t.manager->DisconnectDevice(*t.Find(SECOND));
         t.engine.RunFrames(3);
         t.manager->ConnectToDevice(t.Find(SECOND));
       }},
      {"a value before the subscription's confirmation",
       [](Recovery& t) { t.sim->SetValueBeforeConfirmation(t.secondAddress, true); },
       [](Recovery& t) { t.sim->DropLink(t.secondAddress); }},
      {"the first sensor's drop, seen only by its watchdog", [](Recovery&) {},
       [](Recovery& t) { t.sim->DropLink(t.firstAddress); }},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recovery t;
    t.AddTwoSensors();
    c.before(t);
    ASSERT_TRUE(t.ConnectBoth(15.0));
    t.engine.Advance(1.0);
    ASSERT_TRUE(t.Streaming(FIRST) && t.Streaming(SECOND));
    c.fault(t);
    t.engine.RunFrames(1);
    EXPECT_TRUE(t.AdvanceUntil([&] { return t.Streaming(FIRST) && t.Streaming(SECOND); }, 12.0));
    // No watchdog of the old link ends the new one, and nothing is left connecting.
    t.engine.Advance(30.0);
    EXPECT_TRUE(t.Streaming(FIRST) && t.Streaming(SECOND));
    EXPECT_TRUE(t.manager->IsConnected());
    const int notifications =
        t.sim->NotificationCount(t.firstAddress) + t.sim->NotificationCount(t.secondAddress);
    t.engine.Advance(1.0);
    EXPECT_GT(t.sim->NotificationCount(t.firstAddress) + t.sim->NotificationCount(t.secondAddress),
              notifications + 80);
  }
}

TEST_F(SensorRecoveryTest, LateValuesAfterAUserDisconnectMoveNothing) {
  AddTwoSensors();
  sim->SetLateNotifications(secondAddress, 6);
  ASSERT_TRUE(ConnectBoth(15.0));
  engine.Advance(1.0);
  auto device = Find(SECOND);
  manager->setAutoConnect(false);
  manager->DisconnectDevice(*device);
  engine.Advance(3.0);
  EXPECT_EQ(DEVICE_CONNECTION_STATUS::DISCONNECTED, device->ConnectionStatus);
  EXPECT_EQ(SENSOR_STATUS::UNSUBSCRIBED, device->sensor->SensorStatus());
  EXPECT_EQ(DEVICE_READY_STATUS::DISCONNECTED, device->ReadyStatus);
  EXPECT_EQ(device, Find(SECOND)) << "a user disconnect keeps the device listed";
}

TEST_F(SensorRecoveryTest, APendingScanRestartHoldsBackOnlyTheRestart) {
  // Player 1 is one dual unit, streaming; player 2's sensor never answers its connection, and a
  // scan restart is asked for meanwhile.
  manager->AddPlayer();
  const std::string unit = sim->AddPeripheral(Sensor(FIRST, 0, 7));
  const std::string silent = sim->AddPeripheral(Sensor(SECOND));
  sim->SetConnectAnswered(silent, false);
  sim->SetMovement(std::make_shared<ScriptedElbow>([](double s) { return s < 20.0 ? 20.0f : 80.0f; }));
  manager->setAutoConnect(false);
  manager->RestartScan();
  ASSERT_TRUE(AdvanceUntil([&] { return Find(FIRST) && Find(SECOND); }, 3.0));
  manager->ConnectToDevice(Find(FIRST));
  ASSERT_TRUE(AdvanceUntil([&] { return Streaming(FIRST); }, 3.0));
  ASSERT_LT(engine.clock().NowSeconds(), 19.0);
  engine.Advance(19.0 - engine.clock().NowSeconds());
  manager->ConnectToDevice(Find(SECOND));
  manager->RestartScan();
  const int keepAlives = sim->KeepAliveCount(unit);
  const int scans = CallCount("androidBluetoothScanForPeripheralsWithServices");
  engine.Advance(7.0);
  ASSERT_EQ(DEVICE_CONNECTION_STATUS::CONNECTING, Status(SECOND));
  EXPECT_TRUE(manager->shouldRestartScan);
  EXPECT_EQ(scans, CallCount("androidBluetoothScanForPeripheralsWithServices"));
  EXPECT_GE(sim->KeepAliveCount(unit) - keepAlives, 6) << "keep-alives go on";
  EXPECT_TRUE(Streaming(FIRST)) << "the streaming unit keeps its link";
  EXPECT_NEAR(80.0f, Angle(manager->GetRelativeQuaternion(0), IDENTITY_QUATERNION), 0.5f)
      << "the motion model follows the movement";
  // The attempt times out; then the restart is carried out.
  EXPECT_TRUE(AdvanceUntil([&] { return !manager->shouldRestartScan; }, 2.0));
  EXPECT_EQ(scans + 1, CallCount("androidBluetoothScanForPeripheralsWithServices"));
  EXPECT_TRUE(Streaming(FIRST));
}

TEST_F(SensorRecoveryTest, AConnectionAnsweredAfterTheDeviceGaveUpLeavesNoLinkOpen) {
  // The sensor answers after 9 s, the device gives up after 8: the attempt is called off, so no
  // link comes up that nobody uses (an open link also hides the sensor from the scan).
  AddTwoSensors();
  sim->SetConnectDelay(firstAddress, 9.0);
  sim->SetKeepAliveTimeout(firstAddress, 0.0);
  manager->setAutoConnect(false);
  manager->RestartScan();
  ASSERT_TRUE(AdvanceUntil([&] { return Find(FIRST) != nullptr; }, 3.0));
  manager->ConnectToDevice(Find(FIRST));
  engine.Advance(8.5);
  EXPECT_EQ(1, CallCount("androidBluetoothDisconnectPeripheral(" + firstAddress));
  engine.Advance(2.0);
  EXPECT_FALSE(sim->IsConnected(firstAddress));
  manager->setAutoConnect(true);
  sim->SetConnectDelay(firstAddress, 0.0);
  EXPECT_TRUE(AdvanceUntil([&] { return manager->IsConnected(); }, 25.0));
}

// The loop ticks every 30 ms or every frame, whichever is longer; its countdowns must not depend
// on which.
TEST(SensorTimersTest, CountdownsRunInRealTimeAtAnyFrameRate) {
  for (const double fps : {30.0, 60.0, 144.0, 240.0}) {
    SCOPED_TRACE(fps);
    const double dt = 1.0 / fps;
    SensorScenario story;
    story.sim->FailInitialize(1);
    const std::string address = story.sim->AddPeripheral(Sensor(FIRST, 0, 7));
    auto initCalls = [&] { return story.CallCount("androidBluetoothInitialize"); };
    auto runUntil = [&](const std::function<bool()>& condition, double maxSeconds) {
      const double until = story.engine.clock().NowSeconds() + maxSeconds;
      while (!condition() && story.engine.clock().NowSeconds() < until) story.engine.RunFrames(1, dt);
      return condition();
    };
    // The initialisation is retried 2 s after the failed attempt.
    story.engine.RunFrames(1, dt);
    ASSERT_EQ(1, initCalls());
    const double firstInit = story.engine.clock().NowSeconds();
    ASSERT_TRUE(runUntil([&] { return initCalls() == 2; }, 3.0));
    EXPECT_NEAR(2.0, story.engine.clock().NowSeconds() - firstInit, 0.04);

    story.manager->RestartScan();
    ASSERT_TRUE(runUntil([&] { return story.manager->IsConnected(); }, 5.0));
    // About one keep-alive a second, and the sensor keeps its link all the while.
    const int keepAlives = story.sim->KeepAliveCount(address);
    story.engine.Advance(60.0, dt);
    EXPECT_NEAR(60, story.sim->KeepAliveCount(address) - keepAlives, 2);
    EXPECT_TRUE(story.manager->IsConnected());

    // A user disconnect: auto-connect tries again 10 s later.
    auto device = story.Find(FIRST);
    const int connects = story.CallCount("androidBluetoothConnectToPeripheral");
    story.manager->DisconnectDevice(*device);
    const double disconnected = story.engine.clock().NowSeconds();
    ASSERT_TRUE(
        runUntil([&] { return story.CallCount("androidBluetoothConnectToPeripheral") > connects; }, 25.0));
    EXPECT_NEAR(10.0, story.engine.clock().NowSeconds() - disconnected, 0.04);
  }
}

}  // namespace
}  // namespace OrvelConnect
