// The sensor loop with two players streaming: four simulated sensors at 50 notifications a
// second each, delivered as plugin messages, decoded, and turned into positions. Measured as the
// whole 30-ms frame (messages, then one loop tick) and as the loop tick alone.
#include <benchmark/benchmark.h>

#include <memory>

#include "device/BlueToothInitialiserScript.h"
#include "engine/GameObject.h"
#include "engine/TestEngine.h"
#include "motion/DeviceManager.h"
#include "platform/ble/BlePluginFactory.h"
#include "platform/ble/SimulatedBlePlugin.h"
#include "platform/ble/SimulatedMovement.h"

namespace {

using namespace OrvelConnect;

struct TwoPlayersStreaming {
  TwoPlayersStreaming() {
    sim = platform::SimulatedBlePlugin::Install();
    for (const char* name : {"orvel-A1", "orvel-A2", "orvel-B1", "orvel-B2"}) {
      platform::SimulatedPeripheral sensor;
      sensor.name = name;
      sensor.sensorType = 0;  // one orientation sensor each
      sensor.segment = name[7] == '2' ? 1 : 0;
      sensor.notificationsPerSecond = 50.0;
      sim->AddPeripheral(sensor);
    }
    sim->SetMovement(std::make_shared<platform::ScriptedJointMovement>());
    engine::GameObject::Create("BluetoothStartup")->AddComponent<BlueToothInitialiserScript>();
    manager = DeviceManager::Create(2);
    manager->RestartScan();
    for (int i = 0; i < 3000 && !manager->IsConnected(); ++i) engine.RunFrames(1);
    for (int player = 0; player < 2; ++player) {
      manager->SetStartPosition(engine::Quaternion::identity(), player);
      manager->SetEndPosition(engine::Quaternion::AngleAxis(90.0f, engine::Vector3{1, 0, 0}), player);
    }
    engine.Advance(1.0, 0.03);
  }
  ~TwoPlayersStreaming() {
    BlueToothInitialiserScript::ReleaseCreated();
    platform::BlePluginFactory::Reset();
  }
  int Notifications() const {
    int total = 0;
    for (const auto& address : sim->Addresses()) total += sim->NotificationCount(address);
    return total;
  }

  engine::TestEngine engine;
  std::shared_ptr<platform::SimulatedBlePlugin> sim;
  DeviceManager* manager = nullptr;
};

void BM_DeviceManager_Frame_TwoPlayersStreaming(benchmark::State& state) {
  TwoPlayersStreaming session;
  if (!session.manager->IsConnected()) {
    state.SkipWithError("the simulated sensors did not connect");
    return;
  }
  const int before = session.Notifications();
  for (auto _ : state) {
    session.engine.RunFrames(1, 0.03);  // plugin messages, then one loop tick
    benchmark::DoNotOptimize(session.manager->GetLinearPosition(1));
  }
  state.counters["notifications/tick"] =
      static_cast<double>(session.Notifications() - before) / static_cast<double>(state.iterations());
  state.counters["connected"] = session.manager->IsConnected() ? 1 : 0;
}
BENCHMARK(BM_DeviceManager_Frame_TwoPlayersStreaming);

void BM_DeviceManager_Tick_TwoPlayers(benchmark::State& state) {
  TwoPlayersStreaming session;
  if (!session.manager->IsConnected()) {
    state.SkipWithError("the simulated sensors did not connect");
    return;
  }
  for (auto _ : state) {
    session.manager->Tick();  // LED and keep-alive steps of four devices, two pairs' motion model
    benchmark::DoNotOptimize(session.manager->GetLinearPosition(1));
  }
}
BENCHMARK(BM_DeviceManager_Tick_TwoPlayers);

}  // namespace
