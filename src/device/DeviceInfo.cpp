/*
 * Turns the live state of a linked device into path and value pairs for a database update. The
 * stored fields, apart from the name used in the paths, play no part in that.
 */
#include "device/DeviceInfo.h"

#include "device/AppLink.h"
#include "device/Device.h"

namespace OrvelConnect {

DeviceInfo::DeviceInfo(std::string name) : name(std::move(name)), isEnabled(true) {}

DeviceInfo::DeviceInfo(std::string MACAddress, std::string name, std::string ownerID,
                       std::map<std::string, bool> holder, std::string lastUser, int batteryLevel,
                       bool isEnabled, std::int64_t userExpiry)
    : MACAddress(std::move(MACAddress)),
      name(std::move(name)),
      ownerID(std::move(ownerID)),
      holders(std::move(holder)),
      lastUser(std::move(lastUser)),
      batteryLevel(batteryLevel),
      isEnabled(isEnabled),
      userExpiry(userExpiry) {}

std::map<std::string, DeviceInfoValue> DeviceInfo::GetUpdateData() const {
  std::map<std::string, DeviceInfoValue> data;
  // The strong reference keeps the device alive until the values are read.
  auto live = device.lock();
  if (!live || live->ConnectionStatus != DEVICE_CONNECTION_STATUS::CONNECTED) return data;
  // For a sensor named "A1" the battery entry becomes "devices/A1/batteryLevel".
  const std::string prefix = "devices/" + name + "/";
  const AppLink& app = AppLink::instance();
  data[prefix + "firmwareVersion"] = live->FirmwareVersion();
  data[prefix + "batteryLevel"] = live->BatteryPercentage();
  // User and time come from the running app, not from this record's lastUser and lastUpdated.
  data[prefix + "lastUser"] = app.UserId();
  data[prefix + "lastUpdated"] = app.UnixTimeNow();
  return data;
}

}  // namespace OrvelConnect
