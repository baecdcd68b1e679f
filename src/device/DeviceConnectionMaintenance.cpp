#include "device/DeviceConnectionMaintenance.h"

#include <string>
#include <vector>

#include "device/BluetoothLEHardwareInterface.h"
#include "device/Device.h"
#include "engine/Time.h"

namespace OrvelConnect {

DeviceConnectionMaintenance::DeviceConnectionMaintenance(Device* owner)
    : DeviceOperationalComponents(owner, GREEN_RGB_CHARACTERISTIC_ADDRESS_PORTION) {}

void DeviceConnectionMaintenance::StartUpdateTimer() {
  connectionUpdateTimer = CONNECTION_UPDATE_TIME;
  RunConnectionUpdate = true;
  lastUpdateSeconds_ = engine::Time::unscaledTimeAsDouble();
}

void DeviceConnectionMaintenance::Update() {
  if (!RunConnectionUpdate) return;
  // Real time since the last call: the loop's ticks are longer than short frames.
  const double now = engine::Time::unscaledTimeAsDouble();
  connectionUpdateTimer -= static_cast<float>(now - lastUpdateSeconds_);
  lastUpdateSeconds_ = now;
  if (!device || device->IsLocked() || connectionUpdateTimer >= 0.0f) return;
  connectionUpdateTimer = CONNECTION_UPDATE_TIME;
  auto* ble = BluetoothLEHardwareInterface::Instance;
  if (!ble) return;
  device->Lock();
  std::vector<std::uint8_t> bytes(data.begin(), data.end());
  ble->WriteCharacteristic(device->Address(), expectedServiceAddress, expectedCharacteristicAddress, bytes,
                           static_cast<int>(bytes.size()), true, [](const std::string&) {});
  device->Unlock();
}

void DeviceConnectionMaintenance::Disconnect() {
  IsReady = false;
  RunConnectionUpdate = false;
}

}  // namespace OrvelConnect
