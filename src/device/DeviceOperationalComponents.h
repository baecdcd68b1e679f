#pragma once
// Base of the components on the sensor's operational service (the LED and the keep-alive).
#include <string_view>

#include "device/DeviceComponent.h"

namespace OrvelConnect {

class DeviceOperationalComponents : public DeviceComponent {
 public:
  static constexpr std::string_view DEVICE_OPERATIONAL_COMPONENTS_SERVICE_ADDRESS_PORTION = "74bd";

 protected:
  DeviceOperationalComponents(Device* owner, std::string_view characteristicPortion)
      : DeviceComponent(owner, DEVICE_OPERATIONAL_COMPONENTS_SERVICE_ADDRESS_PORTION, characteristicPortion) {
  }
};

}  // namespace OrvelConnect
