/*
 * Builds the two UUID texts of a component once, at construction, and later compares reported
 * characteristics with them.
 */
#include "device/DeviceComponent.h"

#include <cctype>

namespace OrvelConnect {

// Read while a component is constructed; changing it later leaves existing components with their
// old texts.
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

// "b055" becomes "B055" in short form, otherwise "0000b055-0000-1000-8000-00805f9b34fb".
std::string DeviceComponent::ExpectedUuid(std::string_view portion) {
  if (useShortUuids) {
    std::string upper(portion);
    // The cast to unsigned char is needed because toupper is undefined for negative values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
  }
  std::string full(BLE_ADDRESS_PREFIX);
  full += portion;
  full += BLE_ADDRESS_SUFFIX;
  return full;
}

}  // namespace OrvelConnect
