#include "device/DeviceStatus.h"

namespace OrvelConnect {

const char* ToString(SENSOR_STATUS status) {
  switch (status) {
    case SENSOR_STATUS::ERROR:
      return "ERROR";
    case SENSOR_STATUS::UNSUBSCRIBED:
      return "UNSUBSCRIBED";
    case SENSOR_STATUS::UNSUBSCRIBING:
      return "UNSUBSCRIBING";
    case SENSOR_STATUS::SUBSCRIBING:
      return "SUBSCRIBING";
    case SENSOR_STATUS::SUBSCRIBED:
      return "SUBSCRIBED";
    case SENSOR_STATUS::RECEIVING:
      return "RECEIVING";
    case SENSOR_STATUS::CALIBRATED:
      return "CALIBRATED";
  }
  return "UNKNOWN";
}

const char* ToString(DEVICE_CONNECTION_STATUS status) {
  switch (status) {
    case DEVICE_CONNECTION_STATUS::ERROR:
      return "ERROR";
    case DEVICE_CONNECTION_STATUS::DISCONNECTED:
      return "DISCONNECTED";
    case DEVICE_CONNECTION_STATUS::DISCONNECTING:
      return "DISCONNECTING";
    case DEVICE_CONNECTION_STATUS::CONNECTING:
      return "CONNECTING";
    case DEVICE_CONNECTION_STATUS::CONNECTED:
      return "CONNECTED";
  }
  return "UNKNOWN";
}

const char* ToString(DEVICE_READY_STATUS status) {
  switch (status) {
    case DEVICE_READY_STATUS::DISCONNECTED:
      return "DISCONNECTED";
    case DEVICE_READY_STATUS::CONNECTED:
      return "CONNECTED";
    case DEVICE_READY_STATUS::CONNECTED_SUBSCRIBED:
      return "CONNECTED_SUBSCRIBED";
    case DEVICE_READY_STATUS::CONNECTED_SUBSCRIBED_CALIBATED:
      return "CONNECTED_SUBSCRIBED_CALIBATED";
  }
  return "UNKNOWN";
}

}  // namespace OrvelConnect
