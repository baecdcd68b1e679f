/*
 * Packs a sensor reading into its fixed 20-byte notification. Bytes a sensor type does not use
 * stay zero, and whole numbers out of range are clamped instead of wrapping.
 */
#include "platform/ble/SensorPacket.h"

#include <algorithm>
#include <cmath>

namespace platform {

std::array<uint8_t, 2> EncodeComponent(float value) {
  long v = std::lround(static_cast<double>(value) * 10000.0);
  v = std::clamp(v, -10000L, 10000L);
  // The casts keep the two's-complement bits: -0.5 becomes -5000, which is 0xEC78 and goes out as
  // EC 78.
  auto bits = static_cast<uint16_t>(static_cast<int16_t>(v));
  return {static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits & 0xFF)};
}

std::vector<uint8_t> SensorPacket::Encode() const {
  std::vector<uint8_t> bytes(SENSOR_PACKET_LENGTH, 0);
  auto put = [&](int at, float value) {
    auto c = EncodeComponent(value);
    bytes[at] = c[0];
    bytes[at + 1] = c[1];
  };
  if (sensorType == LINEAR_SENSOR_TYPE) {
    bytes[0] = static_cast<uint8_t>(std::clamp(linearValue, 0, 255));
  } else {
    put(0, quaternion1.w);
    put(2, quaternion1.x);
    put(4, quaternion1.y);
    put(6, quaternion1.z);
    if (sensorType == DUAL_SENSOR_TYPE) {
      put(8, quaternion2.w);
      put(10, quaternion2.x);
      put(12, quaternion2.y);
      put(14, quaternion2.z);
    }
  }
  // The mask keeps the other flags from overwriting the level in the two low bits.
  bytes[16] =
      static_cast<uint8_t>((otherCalibrationBits & 0xFC) | (std::clamp(calibrationLevel, 0, 3) & 0x03));
  bytes[17] = static_cast<uint8_t>(std::clamp(sensorType, 0, 255));
  bytes[18] = static_cast<uint8_t>(std::clamp(firmwareVersion, 0, 255));
  bytes[19] = static_cast<uint8_t>(std::clamp(batteryLevel, 0, 255));
  return bytes;
}

}  // namespace platform
