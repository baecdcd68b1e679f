/*
 * Answers the shell's questions through one shared link: an installed hook decides alone,
 * otherwise the running manager or the preference store is asked.
 */
#include "shell/ShellLink.h"

#include "data/NetworkManager.h"
#include "data/PlayerPrefs.h"
#include "motion/DeviceManager.h"

namespace OrvelConnect {

ShellLink& ShellLink::instance() {
  static ShellLink link;
  return link;
}

bool ShellLink::OfflineMode() const {
  if (offlineMode) return offlineMode();
  return NetworkManager::instance != nullptr && NetworkManager::instance->offlineMode;
}

bool ShellLink::IsLocationOn() const {
  if (isLocationOn) return isLocationOn();
  // The null test comes first, so a missing manager yields true here, while the && form in the
  // other two checks yields false.
  return NetworkManager::instance == nullptr || NetworkManager::instance->IsLocationOn();
}

bool ShellLink::IsBluetoothEnabled() const {
  if (isBluetoothEnabled) return isBluetoothEnabled();
  return DeviceManager::instance != nullptr && DeviceManager::instance->IsBluetoothEnabled();
}

int ShellLink::GetSyncedInt(const std::string& key, int defaultValue) const {
  return getSyncedInt ? getSyncedInt(key, defaultValue) : PlayerPrefs::GetInt(key, defaultValue);
}

}  // namespace OrvelConnect
