// The receiver's work for one sensor notification: split the message, decode the Base64 packet,
// find the callbacks by address and characteristic, call them. Target: under 2 µs median.

#include <benchmark/benchmark.h>

#include "device/BluetoothDeviceScript.h"
#include "device/BluetoothLEHardwareInterfaceScript.h"
#include "platform/ble/SensorPacket.h"
#include "platform/ble/SimulatedBlePlugin.h"

namespace {

const std::string ADDRESS = "C0:4F:2A:91:7E:33";
const std::string CHARACTERISTIC = "00002829-0000-1000-8000-00805f9b34fb";

std::string NotificationMessage() {
  // Encoded by the simulated sensor's own path, so the message is exactly what a session carries.
  platform::SimulatedBlePlugin plugin;
  std::string message;
  plugin.SetMessageSink([&](const std::string& m) {
    if (m.rfind("DidUpdateValueForCharacteristic", 0) == 0 && message.empty()) message = m;
  });
  platform::SimulatedPeripheral sensor;
  sensor.address = ADDRESS;
  plugin.AddPeripheral(sensor);
  plugin.SetMovement(std::make_shared<platform::ScriptedJointMovement>());
  plugin.androidBluetoothInitialize(true, false);
  plugin.androidBluetoothConnectToPeripheral(ADDRESS);
  for (double t = 0; t < 0.3; t += 0.01) plugin.Step(t);
  plugin.androidSubscribeCharacteristic(ADDRESS, "B055", "2829");
  for (double t = 0.3; t < 0.6 && message.empty(); t += 0.01) plugin.Step(t);
  return message;
}

void BM_OnBluetoothMessageNotification(benchmark::State& state) {
  OrvelConnect::BluetoothLEHardwareInterfaceScript implementation;  // debug mode off, as in the app
  OrvelConnect::BluetoothDeviceScript receiver;
  long long sum = 0;
  receiver.DidUpdateCharacteristicValueWithDeviceAddressAction[ADDRESS][CHARACTERISTIC] =
      [&sum](const std::string&, const std::string&, const OrvelConnect::Bytes& data) { sum += data[19]; };
  // Other sensors and characteristics in the maps, as with two players connected.
  for (const char* other : {"C0:00:00:00:00:01", "C0:00:00:00:00:02", "C0:00:00:00:00:03"})
    receiver.DidUpdateCharacteristicValueWithDeviceAddressAction[other][CHARACTERISTIC] =
        [](const std::string&, const std::string&, const OrvelConnect::Bytes&) {};
  const std::string message = NotificationMessage();
  if (message.empty()) {
    state.SkipWithError("no notification produced");
    return;
  }
  for (auto _ : state) {
    receiver.OnBluetoothMessage(message);
    benchmark::DoNotOptimize(sum);
  }
  if (sum == 0) state.SkipWithError("the callback was never reached");
  state.SetLabel(std::to_string(message.size()) + "-byte message");
}
BENCHMARK(BM_OnBluetoothMessageNotification)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
