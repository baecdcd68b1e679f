#include "shell/ShellLink.h"

#include "motion/DeviceManager.h"

namespace OrvelConnect {

ShellLink& ShellLink::instance() {
  static ShellLink link;
  return link;
}

bool ShellLink::OfflineMode() const { return offlineMode ? offlineMode() : false; }

bool ShellLink::IsLocationOn() const { return isLocationOn ? isLocationOn() : true; }

bool ShellLink::IsBluetoothEnabled() const {
  if (isBluetoothEnabled) return isBluetoothEnabled();
  return DeviceManager::instance != nullptr && DeviceManager::instance->IsBluetoothEnabled();
}

int ShellLink::GetSyncedInt(const std::string& key, int defaultValue) const {
  return getSyncedInt ? getSyncedInt(key, defaultValue) : defaultValue;
}

}  // namespace OrvelConnect
