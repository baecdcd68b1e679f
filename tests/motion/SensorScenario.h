#pragma once
// A user's session with simulated sensors: the BLE implementation of the first scene, the
// simulated plugin the factory hands out, and the device manager, all on a fresh engine with a
// manual clock. The joint follows a script the test writes.
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "device/BlueToothInitialiserScript.h"
#include "engine/GameObject.h"
#include "engine/Math.h"
#include "engine/TestEngine.h"
#include "motion/DeviceManager.h"
#include "platform/ble/BlePluginFactory.h"
#include "platform/ble/SimulatedBlePlugin.h"
#include "platform/ble/SimulatedMovement.h"

namespace OrvelConnect::testing {

// A hinge joint whose angle (degrees) is a function of the engine clock, with seeded uniform
// noise of the given peak.
class ScriptedElbow : public platform::MovementSource {
 public:
  ScriptedElbow(std::function<float(double)> angleAt, float noiseDegrees = 0.0f, std::uint32_t seed = 3)
      : angleAt_(std::move(angleAt)), noise_(noiseDegrees), random_(seed) {}

  platform::JointPose PoseAt(double seconds) override {
    float angle = angleAt_(seconds);
    if (noise_ > 0.0f) angle += std::uniform_real_distribution<float>(-noise_, noise_)(random_);
    platform::JointPose pose;
    pose.distal = engine::Quaternion::AngleAxis(angle, engine::Vector3{0, 0, 1});
    pose.position = angle / 90.0f;
    return pose;
  }

 private:
  std::function<float(double)> angleAt_;
  float noise_;
  std::mt19937 random_;
};

// A simulated orientation sensor (type 0: with firmware 6 or later, other single-sensor types
// report only their battery) on the proximal segment unless said otherwise.
inline platform::SimulatedPeripheral Sensor(std::string name, int segment = 0, int type = 0,
                                            std::string address = "") {
  platform::SimulatedPeripheral sensor;
  sensor.name = std::move(name);
  sensor.segment = segment;
  sensor.sensorType = type;
  sensor.address = std::move(address);
  return sensor;
}

class SensorScenario {
 public:
  SensorScenario() {
    sim = platform::SimulatedBlePlugin::Install();
    engine::GameObject::Create("BluetoothStartup")->AddComponent<BlueToothInitialiserScript>();
    manager = DeviceManager::Create();
  }
  ~SensorScenario() {
    BlueToothInitialiserScript::ReleaseCreated();
    platform::BlePluginFactory::Reset();
  }
  SensorScenario(const SensorScenario&) = delete;
  SensorScenario& operator=(const SensorScenario&) = delete;

  std::shared_ptr<Device> Find(const std::string& name) const {
    for (const auto& device : manager->Devices())
      if (device->Name() == name) return device;
    return nullptr;
  }

  DEVICE_CONNECTION_STATUS Status(const std::string& name) const {
    auto device = Find(name);
    return device ? device->ConnectionStatus : DEVICE_CONNECTION_STATUS::ERROR;
  }

  // Frames of 1/60 s until the condition holds or the time runs out; true when it held.
  bool AdvanceUntil(const std::function<bool()>& condition, double maxSeconds) {
    const double until = engine.clock().NowSeconds() + maxSeconds;
    while (!condition()) {
      if (engine.clock().NowSeconds() >= until) return false;
      engine.RunFrames(1);
    }
    return true;
  }

  int CallCount(const std::string& prefix) const {
    int count = 0;
    for (const auto& call : sim->Calls())
      if (call.rfind(prefix, 0) == 0) ++count;
    return count;
  }

  engine::TestEngine engine;
  std::shared_ptr<platform::SimulatedBlePlugin> sim;
  DeviceManager* manager = nullptr;
};

// The names the two sensors of one player advertise.
inline constexpr const char* FIRST = "orvel-3F2A";
inline constexpr const char* SECOND = "orvel-81C4";

// The two sensors of one player: FIRST on the proximal segment, SECOND on the distal one.
class TwoSensorScenario : public SensorScenario {
 public:
  void AddTwoSensors() {
    firstAddress = sim->AddPeripheral(Sensor(FIRST));
    secondAddress = sim->AddPeripheral(Sensor(SECOND, 1));
  }

  // Bluetooth comes up, the hub opens (restarting the scan) and auto-connect does the rest; true
  // once both are connected within `maxSeconds`.
  bool ConnectBoth(double maxSeconds) {
    manager->RestartScan();
    return AdvanceUntil([&] { return manager->IsConnected(); }, maxSeconds);
  }

  std::string firstAddress;
  std::string secondAddress;
};

}  // namespace OrvelConnect::testing
