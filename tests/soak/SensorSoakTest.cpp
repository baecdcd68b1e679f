// Minutes of simulated play per seed, on the manual clock: harsh sensors (noise, drift, loss,
// jitter, reordering, sign flips, two notification rates) and scripted trouble (dropped links,
// silences, unanswered connections, the Bluetooth service going away, frame-rate changes).
// After every fault both sensors stream again within 12 s, nothing is ever stuck, and between
// faults the repetitions counted equal the scripted movement's.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "motion/SensorScenario.h"

namespace OrvelConnect {
namespace {

using testing::FIRST;
using testing::SECOND;
using testing::Sensor;
using testing::SensorScenario;
// The scripted movement: 10° to 100° and back every 4 s, from the start at every multiple of 4 s.
constexpr float FROM_DEGREES = 10.0f;
constexpr float TO_DEGREES = 100.0f;
constexpr double PERIOD_SECONDS = 4.0;
constexpr double RECOVERY_LIMIT_SECONDS = 12.0;
constexpr int PERIODS_COUNTED = 3;

enum Fault { DROP = 1, SILENCE = 2, UNANSWERED = 4, SERVICE_AWAY = 8 };

struct Mix {
  std::uint32_t seed;
  int faults;         // Fault bits
  bool harshSensors;  // noise, drift, loss, jitter, reordering, sign flips, a second rate
  double minutes;
};

class Soak : public SensorScenario {
 public:
  explicit Soak(const Mix& mix) : mix_(mix), random_(mix.seed) {
    platform::ScriptedJointMovement::Options movement;
    movement.fromDegrees = FROM_DEGREES;
    movement.toDegrees = TO_DEGREES;
    movement.periodSeconds = PERIOD_SECONDS;
    sim->SetMovement(std::make_shared<platform::ScriptedJointMovement>(movement));
    for (int i = 0; i < 2; ++i) {
      platform::SimulatedPeripheral p = Sensor(i == 0 ? FIRST : SECOND, i);
      p.seed = mix.seed * 2 + static_cast<std::uint32_t>(i) + 1;
      if (mix.harshSensors) {
        p.noiseDegrees = 1.5f;
        p.headingDriftDegreesPerMinute = i == 0 ? 1.0f : -0.5f;
        p.lossProbability = 0.05;
        p.jitterSeconds = 0.03;
        p.signFlipProbability = 0.2;
        p.lateNotifications = 3;
        p.valueBeforeConfirmation = i == 1;
        if (i == 1) p.notificationsPerSecond = 40.0;
      }
      address_[i] = sim->AddPeripheral(p);
    }
  }

  bool Streaming(const std::string& name) const {
    auto device = Find(name);
    if (!device || !device->IsConnected() || device->Pair == nullptr) return false;
    const auto status = device->sensor->SensorStatus();
    return status == SENSOR_STATUS::RECEIVING || status == SENSOR_STATUS::CALIBRATED;
  }
  bool BothStreaming() const { return Streaming(FIRST) && Streaming(SECOND) && manager->IsConnected(); }
  double Now() { return engine.clock().NowSeconds(); }

  // One frame at the current rate, checking that nothing is stuck.
  void Frame() {
    engine.RunFrames(1, 1.0 / fps_);
    const double now = Now();
    for (const auto& device : manager->Devices()) {
      Watch& watch = watches_[device->Name()];
      if (watch.device.lock() != device) watch = Watch{device, now, now, false};
      const auto status = device->ConnectionStatus;
      EXPECT_NE(DEVICE_CONNECTION_STATUS::DISCONNECTING, status) << device->Name() << " at " << now;
      if (status != DEVICE_CONNECTION_STATUS::CONNECTING) watch.connectingSince = now;
      if (!(device->IsConnected() && device->IsLocked())) watch.lockedSince = now;
      if (now - watch.connectingSince > 8.5 && !watch.reported) {
        ADD_FAILURE() << device->Name() << " connecting for " << now - watch.connectingSince << " s at "
                      << now;
        watch.reported = true;
      }
      if (now - watch.lockedSince > 1.0 && !watch.reported) {
        ADD_FAILURE() << device->Name() << " locked for " << now - watch.lockedSince << " s at " << now;
        watch.reported = true;
      }
    }
    if (!manager->shouldRestartScan) restartPendingSince_ = now;

    EXPECT_LT(now - restartPendingSince_, 9.0) << "scan restart pending at " << now;
  }
  void RunFor(double seconds) {
    const double until = Now() + seconds;
    while (Now() < until - 1e-9) Frame();
  }
  bool RunUntil(const std::function<bool()>& condition, double maxSeconds) {
    const double until = Now() + maxSeconds;
    while (!condition()) {
      if (Now() >= until) return false;
      Frame();
    }
    return true;
  }

  void PickFrameRate() {
    static constexpr std::array<double, 4> RATES{30.0, 60.0, 144.0, 240.0};
    fps_ = RATES[std::uniform_int_distribution<std::size_t>(0, RATES.size() - 1)(random_)];
  }

  // One fault on one sensor (or on the service); returns when the fault has ended.
  void InjectFault() {
    std::vector<Fault> allowed;
    for (Fault f : {DROP, SILENCE, UNANSWERED, SERVICE_AWAY})
      if (mix_.faults & f) allowed.push_back(f);
    const Fault fault = allowed[std::uniform_int_distribution<std::size_t>(0, allowed.size() - 1)(random_)];
    const std::string& target = address_[std::uniform_int_distribution<int>(0, 1)(random_)];
    const double seconds = std::uniform_real_distribution<double>(1.0, 6.0)(random_);
    ++faultsInjected_;
    switch (fault) {
      case DROP:
        sim->DropLink(target);
        break;
      case SILENCE:
        sim->SetSilent(target, true);
        if (std::uniform_int_distribution<int>(0, 1)(random_)) PickFrameRate();
        RunFor(seconds);
        sim->SetSilent(target, false);
        break;
      case UNANSWERED:
        sim->SetConnectAnswered(target, false);
        sim->DropLink(target);
        RunFor(seconds + 2.0);
        sim->SetConnectAnswered(target, true);
        break;
      case SERVICE_AWAY:
        sim->SetBluetoothServiceAway(true);
        if (std::uniform_int_distribution<int>(0, 1)(random_)) PickFrameRate();
        RunFor(seconds);
        sim->SetBluetoothServiceAway(false);
        break;
    }
  }

  // What a user does once the sensors are back: the positions screen sets start and end.
  void SetPositions() {
    manager->SetDeviceOrder(FIRST, SECOND);
    manager->SetStartPosition(engine::Quaternion::AngleAxis(FROM_DEGREES, engine::Vector3::right()), 0);
    manager->SetEndPosition(engine::Quaternion::AngleAxis(TO_DEGREES, engine::Vector3::right()), 0);
  }

  // Whole periods of the movement without trouble, counted from a start, as a round counts.
  void CountRepetitions() {
    const double nextStart = (std::floor(Now() / PERIOD_SECONDS) + 2.0) * PERIOD_SECONDS;
    RunFor(nextStart - Now());
    DevicePair& pair = manager->GetDevicePair(0);
    pair.resetRepetitionCount();
    RunFor(PERIODS_COUNTED * PERIOD_SECONDS);
    EXPECT_EQ(PERIODS_COUNTED, pair.repetitionNumber)
        << "at " << Now() << " s; ready " << static_cast<int>(pair.ReadyStatus()) << ", first "
        << (pair.Device1() ? pair.Device1()->Name() : "-") << ", position " << pair.LinearPosition
        << ", angle " << Angle(pair.qRawDiff, IDENTITY_QUATERNION) << ", fps " << fps_;
    ++windowsCounted_;
  }

  void Run() {
    manager->RestartScan();
    ASSERT_TRUE(RunUntil([&] { return BothStreaming(); }, 15.0));
    const double end = mix_.minutes * 60.0;
    while (Now() < end) {
      PickFrameRate();
      SetPositions();
      CountRepetitions();
      InjectFault();
      const double faultEnded = Now();
      // A lost link is noticed at once or by the 2-s data watchdog (a shorter silence not at all);
      // from the fault's end the sensors must be back within the limit.
      RunUntil([&] { return !BothStreaming(); }, 2.5);
      const bool back =
          RunUntil([&] { return BothStreaming(); }, RECOVERY_LIMIT_SECONDS - (Now() - faultEnded));
      EXPECT_TRUE(back) << "not streaming " << RECOVERY_LIMIT_SECONDS << " s after the fault ending at "
                        << faultEnded;
      if (!back) return;
      longestRecovery_ = std::max(longestRecovery_, Now() - faultEnded);
    }
  }

  int faultsInjected_ = 0;
  int windowsCounted_ = 0;
  double longestRecovery_ = 0.0;

 private:
  struct Watch {
    std::weak_ptr<Device> device;
    double connectingSince = 0.0;
    double lockedSince = 0.0;
    bool reported = false;
  };
  Mix mix_;
  std::mt19937 random_;
  std::array<std::string, 2> address_;
  double fps_ = 60.0;
  double restartPendingSince_ = 0.0;
  std::map<std::string, Watch> watches_;
};

TEST(SensorSoakTest, SensorsAlwaysComeBackAndRepetitionsCountTrue) {
  const std::array<Mix, 5> mixes{{
      {11, DROP | SILENCE | UNANSWERED | SERVICE_AWAY, true, 4.0},
      {23, DROP | SILENCE | UNANSWERED | SERVICE_AWAY, false, 3.0},
      {37, DROP | SILENCE, true, 3.0},
      {41, UNANSWERED | SERVICE_AWAY, true, 3.0},
      {59, DROP | SERVICE_AWAY, true, 3.0},
  }};
  for (const Mix& mix : mixes) {
    SCOPED_TRACE("seed " + std::to_string(mix.seed));
    Soak soak(mix);
    soak.Run();
    EXPECT_GE(soak.faultsInjected_, 4);
    EXPECT_GE(soak.windowsCounted_, 4);
    EXPECT_LE(soak.longestRecovery_, RECOVERY_LIMIT_SECONDS);
    std::cout << "seed " << mix.seed << ": " << soak.faultsInjected_ << " faults, " << soak.windowsCounted_
              << " counted windows, longest recovery " << soak.longestRecovery_ << " s\n";
  }
}

}  // namespace
}  // namespace OrvelConnect
