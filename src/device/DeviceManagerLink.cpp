/*
 * Defines the shared pointer through which devices reach their manager.
 */
#include "device/DeviceManagerLink.h"

namespace OrvelConnect {

// Null until a manager registers; Device::Disconnect tests it first.
DeviceManagerLink* DeviceManagerLink::instance = nullptr;

}  // namespace OrvelConnect
