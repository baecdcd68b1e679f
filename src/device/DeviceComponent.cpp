/*
 * Works out once, at construction, the service and characteristic texts a device part answers to,
 * then compares reported ones with them. Changing useShortUuids later does not affect parts that
 * already exist.
 */
#include "device/DeviceComponent.h"

#include "cloudcommon/AsciiText.h"

namespace OrvelConnect {

bool DeviceComponent::useShortUuids = false;

DeviceComponent::DeviceComponent(Device* owner, std::string_view servicePortion,
                                 std::string_view characteristicPortion)
    : expectedServiceAddress(ExpectedUuid(servicePortion)),
      expectedCharacteristicAddress(ExpectedUuid(characteristicPortion)),
      device(owner) {}

bool DeviceComponent::IsCorrectServiceCharacteristic(const std::string& service,
                                                     const std::string& characteristic) const {
  return service == expectedServiceAddress && characteristic == expectedCharacteristicAddress;
}

// With short UUIDs "b055" becomes "B055"; otherwise it is placed unchanged between prefix and
// suffix, so the portion must already be lower-case.
std::string DeviceComponent::ExpectedUuid(std::string_view portion) {
  if (useShortUuids) {
    return cloudcommon::AsciiUpper(portion);
  }
  std::string full(BLE_ADDRESS_PREFIX);
  full += portion;
  full += BLE_ADDRESS_SUFFIX;
  return full;
}

}  // namespace OrvelConnect
