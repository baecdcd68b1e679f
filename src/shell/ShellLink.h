#pragma once
// What the shell reads from the account manager, the device manager and the synced preference
// store. Each hook, when installed, answers instead of the running component (tests and tools
// install them); without one the running NetworkManager, DeviceManager and PlayerPrefs answer,
// and without those the safe default named at each hook. The two callbacks are what the alert
// dialogs hand the account manager; they may be called from any thread (they pass their work to
// the main loop themselves). Main thread only otherwise.
#include <functional>
#include <string>

namespace OrvelConnect {

struct ShellLink {
  // Without a hook: the account manager's offlineMode; not offline without one.
  std::function<bool()> offlineMode;
  // Without a hook: the account manager's IsLocationOn; granted without one.
  std::function<bool()> isLocationOn;
  // Without a hook: the device manager's IsBluetoothEnabled; off without one.
  std::function<bool()> isBluetoothEnabled;
  // Without a hook: the synced preference store's GetInt.
  std::function<int(const std::string& key, int defaultValue)> getSyncedInt;

  // Installed by the alert dialogs (also on the account manager itself).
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
