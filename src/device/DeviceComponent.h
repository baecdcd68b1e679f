#pragma once
// Base of the parts of a device that each serve one GATT characteristic: it knows the service and
// characteristic texts the plugin must report for it. Main thread only.
#include <string>
#include <string_view>

#include "platform/ble/BleText.h"

namespace OrvelConnect {

class Device;

class DeviceComponent {
 public:
  static constexpr std::string_view BLE_ADDRESS_PREFIX = platform::BLUETOOTH_BASE_UUID_PREFIX;
  static constexpr std::string_view BLE_ADDRESS_SUFFIX = platform::BLUETOOTH_BASE_UUID_SUFFIX;

  // Platforms whose BLE stack reports 16-bit UUIDs in short form ("B055") set this before any
  // device is created; otherwise the full lower-case form is expected.
  static bool useShortUuids;

  virtual ~DeviceComponent() = default;

  // Both texts must equal the expected ones exactly (case-sensitive).
  bool IsCorrectServiceCharacteristic(const std::string& service, const std::string& characteristic) const;

  // The text the plugin reports for a 16-bit UUID portion such as "b055".
  static std::string ExpectedUuid(std::string_view portion);

  std::string expectedServiceAddress;
  std::string expectedCharacteristicAddress;
  Device* device = nullptr;

 protected:
  DeviceComponent(Device* owner, std::string_view servicePortion, std::string_view characteristicPortion);
  DeviceComponent(const DeviceComponent&) = delete;
  DeviceComponent& operator=(const DeviceComponent&) = delete;
};

}  // namespace OrvelConnect
