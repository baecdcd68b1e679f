#pragma once
// The status record of one sensor for the cloud database ("devices/<name>/…"). Holds the live
// device weakly: a forgotten device simply makes the record report nothing. Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>

namespace OrvelConnect {

class Device;

// A value written under a database path.
using DeviceInfoValue = std::variant<int, std::int64_t, std::string>;

class DeviceInfo {
 public:
  explicit DeviceInfo(std::string name);
  DeviceInfo(std::string MACAddress, std::string name, std::string ownerID,
             std::map<std::string, bool> holder, std::string lastUser, int batteryLevel, bool isEnabled,
             std::int64_t userExpiry);

  bool IsConnectionAllowed() const { return true; }
  // Path → value of the connected device's firmware, battery, last user and update time;
  // empty unless the device is known and CONNECTED.
  std::map<std::string, DeviceInfoValue> GetUpdateData() const;
  void SetDevice(const std::shared_ptr<Device>& liveDevice) { device = liveDevice; }

  std::string MACAddress;
  std::string name;
  std::string ownerID;
  std::map<std::string, bool> holders;
  std::string lastUser;
  int batteryLevel = 0;
  bool isEnabled = false;
  std::int64_t userExpiry = 0;
  std::int64_t lastUpdated = 0;
  std::weak_ptr<Device> device;
};

}  // namespace OrvelConnect
