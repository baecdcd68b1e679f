#pragma once
// What the shell needs from the account manager, the device manager and the synced preference
// store, and what it hands back to the account manager. The account manager installs its hooks
// when it is created and clears them when it goes; the shell installs the two callbacks. An
// absent hook reads as the safe default named at each one. Main thread only, except that the two
// callbacks may be called from any thread (they hand their work to the main loop themselves).
#include <functional>
#include <string>

namespace OrvelConnect {

struct ShellLink {
  // --- Installed by the account manager ---
  std::function<bool()> offlineMode;   // absent: not offline
  std::function<bool()> isLocationOn;  // absent: granted (the desktop has no such permission)
  // Absent: the running device manager's IsBluetoothEnabled, false without one.
  std::function<bool()> isBluetoothEnabled;
  // The synced preference store's GetInt; absent: the default.
  std::function<int(const std::string& key, int defaultValue)> getSyncedInt;

  // --- Installed by the alert dialogs, called by the account manager ---
  // A forced update is required; the argument is the store link.
  std::function<void(const std::string& storeLink)> needUpdateCallback;
  // A clinician's push message arrived; the argument is the message as sent.
  std::function<void(const std::string& message)> clinicianMessageCallback;

  static ShellLink& instance();

  bool OfflineMode() const;
  bool IsLocationOn() const;
  bool IsBluetoothEnabled() const;
  int GetSyncedInt(const std::string& key, int defaultValue) const;
};

}  // namespace OrvelConnect
