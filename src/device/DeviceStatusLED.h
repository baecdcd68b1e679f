#pragma once
// The sensor's RGB LED: keeps the last requested colour and writes it on every tenth device tick
// until a write is acknowledged. Writes are held back while the device's communication lock is
// set. Main thread only.
#include <array>
#include <cstdint>
#include <string_view>

#include "device/DeviceOperationalComponents.h"

namespace OrvelConnect {

class DeviceStatusLED : public DeviceOperationalComponents {
 public:
  static constexpr std::string_view RGB_CHARACTERISTIC_ADDRESS_PORTION = "07ed";

  explicit DeviceStatusLED(Device* owner);

  // Colours 0 … 1, scaled to 0 … 255.
  void SetColor(float r, float g, float b, int onTimeMillis, int offTimeMillis);
  // Colours 0 … 255; times in milliseconds, sent in tens of milliseconds (0 … 255).
  void SetColor(int r, int g, int b, int onTimeMillis, int offTimeMillis);
  // Taken only while the LED characteristic is known on the current connection.
  void SetColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t onTime, std::uint8_t offTime);

  // One device tick: counts ticks and attempts the write on every countDelay-th.
  void Tick();
  // Writes the waiting colour now, unless the lock is set or nothing is waiting.
  void UpdateLED();
  void Disconnect();

  bool IsReady = false;
  bool needColourUpdate = false;
  std::array<std::uint8_t, 5> newColourBytes{};
  int timerCounter = 0;
  int countDelay = 10;
};

}  // namespace OrvelConnect
