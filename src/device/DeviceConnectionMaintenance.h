#pragma once
// The keep-alive characteristic: writes one byte about once a second of real time, whatever the
// frame rate, so that the sensor keeps the link. Held back while the device's communication lock is set.
// Main thread only.
#include <array>
#include <cstdint>
#include <string_view>

#include "device/DeviceOperationalComponents.h"

namespace OrvelConnect {

class DeviceConnectionMaintenance : public DeviceOperationalComponents {
 public:
  static constexpr std::string_view GREEN_RGB_CHARACTERISTIC_ADDRESS_PORTION = "47ee";
  static constexpr float CONNECTION_UPDATE_TIME = 1.0f;  // seconds

  explicit DeviceConnectionMaintenance(Device* owner);

  void StartUpdateTimer();
  // One device tick: counts the real time since the last tick down and writes when it runs out.
  void Update();
  void Disconnect();

  bool IsReady = false;
  bool RunConnectionUpdate = false;
  float connectionUpdateTimer = 0.0f;
  std::array<std::uint8_t, 1> data{1};

 private:
  // The engine's unscaled time of the last countdown step.
  double lastUpdateSeconds_ = 0.0;
};

}  // namespace OrvelConnect
