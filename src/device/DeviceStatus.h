#pragma once
// The statuses of one sensor device: its data subscription, its BLE connection and the
// readiness the rest of the system sees.

namespace OrvelConnect {

enum class SENSOR_STATUS {
  ERROR = 0,
  UNSUBSCRIBED = 1,
  UNSUBSCRIBING = 2,
  SUBSCRIBING = 3,
  SUBSCRIBED = 4,
  RECEIVING = 5,
  CALIBRATED = 6,
};

enum class DEVICE_CONNECTION_STATUS {
  ERROR = 0,
  DISCONNECTED = 1,
  DISCONNECTING = 2,
  CONNECTING = 3,
  CONNECTED = 4,
};

enum class DEVICE_READY_STATUS {
  DISCONNECTED = 0,
  CONNECTED = 1,
  CONNECTED_SUBSCRIBED = 2,
  CONNECTED_SUBSCRIBED_CALIBATED = 3,
};

const char* ToString(SENSOR_STATUS status);
const char* ToString(DEVICE_CONNECTION_STATUS status);
const char* ToString(DEVICE_READY_STATUS status);

}  // namespace OrvelConnect
