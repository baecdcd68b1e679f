#pragma once
// Pairs driven by devices whose decoded values a test sets directly, to examine the motion model
// alone; the sensor path itself is driven through the simulated plugin elsewhere.
#include <cmath>
#include <memory>
#include <string>

#include "device/Device.h"
#include "motion/DevicePair.h"
#include "motion/QuaternionMath.h"

namespace OrvelConnect::testing {

inline Quaternion AxisAngle(float degrees, float ax, float ay, float az) {
  const float half = degrees * 3.14159265f / 360.0f;
  const float n = std::sqrt(ax * ax + ay * ay + az * az);
  const float s = std::sin(half) / n;
  return Quaternion{ax * s, ay * s, az * s, std::cos(half)};
}

// Rotation about the elbow's hinge axis.
inline Quaternion Hinge(float degrees) { return AxisAngle(degrees, 0.0f, 0.0f, 1.0f); }

// A connected sensor of the given type whose decoded values the test sets.
inline std::shared_ptr<Device> ConnectedSensor(const std::string& name, int type = 3) {
  auto device = std::make_shared<Device>("AA:BB:CC:00:00:" + name, name);
  device->ConnectionStatus = DEVICE_CONNECTION_STATUS::CONNECTED;
  device->sensor->sensorType = type;
  device->sensor->FirmwareVersion = 6;
  return device;
}

// Puts the joint at a relative orientation at once (the smoothing already settled there, the
// first sensor at identity) and runs one tick.
inline void Hold(DevicePair& pair, Device& second, const Quaternion& relative) {
  second.sensor->quaternion = relative;
  pair.qRawDiff = relative;
  pair.UpdateValues();
}

}  // namespace OrvelConnect::testing
