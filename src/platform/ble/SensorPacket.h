#pragma once
// The 20-byte notification a motion sensor sends: orientation components as big-endian signed
// 16-bit values where 10000 stands for 1.0 (w, x, y, z of the first quaternion in bytes 0-7, of
// the second in 8-15), calibration level in the two low bits of byte 16, then sensor type,
// firmware version and battery percentage. A linear sensor (type 8) puts its 0-255 value in byte 0.
// Pure functions, any thread.

#include <array>
#include <cstdint>
#include <vector>

#include "engine/Math.h"

namespace platform {

inline constexpr int SENSOR_PACKET_LENGTH = 20;
inline constexpr int LINEAR_SENSOR_TYPE = 8;
inline constexpr int DUAL_SENSOR_TYPE = 7;

struct SensorPacket {
  engine::Quaternion quaternion1 = engine::Quaternion::identity();
  engine::Quaternion quaternion2 = engine::Quaternion::identity();
  int linearValue = 0;
  int calibrationLevel = 3;
  // Bits 2-7 of byte 16: the sensor's other calibration flags, which readers ignore.
  uint8_t otherCalibrationBits = 0;
  int sensorType = 3;
  int firmwareVersion = 6;
  int batteryLevel = 100;

  std::vector<uint8_t> Encode() const;
};

// One component as the sensor sends it: round(value × 10000), limited to ±10000, big-endian.
std::array<uint8_t, 2> EncodeComponent(float value);

}  // namespace platform
