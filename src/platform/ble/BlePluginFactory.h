#pragma once
// Hands out the one BLE plugin of the run (the plugin's "getInstance"). The backend is chosen by
// the setting "bleBackend": "simulated" (the default: virtual sensors), "editor" (no plugin at
// all: the device layer then answers initialisation itself), or a backend registered by name
// (such as "bluez" for real sensors on Linux). Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ble/BlePlugin.h"

namespace platform {

class BlePluginFactory {
 public:
  using Maker = std::function<std::shared_ptr<BlePlugin>()>;

  static constexpr const char* BACKEND_SETTING = "bleBackend";
  static constexpr const char* SIMULATED = "simulated";
  static constexpr const char* EDITOR = "editor";

  // The plugin in use, made from the setting on the first call and kept from then on; empty in
  // editor mode, and for an unknown backend name (logged once as an error).
  static std::shared_ptr<BlePlugin> getInstance();
  // The plugin in use when one has been made or installed; never makes one.
  static std::shared_ptr<BlePlugin> InUse();
  // True when the setting asks for no plugin and none was installed.
  static bool IsEditorMode();
  // The backend name the setting holds ("simulated" when unset).
  static std::string BackendName();

  // Makes `plugin` the one in use (tests and tools install a prepared simulated plugin this way).
  static void Install(std::shared_ptr<BlePlugin> plugin);
  // Forgets the plugin in use; the next getInstance reads the setting again.
  static void Reset();

  // Adds a backend that the setting can name. A name registered again replaces the maker.
  static void RegisterBackend(const std::string& name, Maker maker);
  static std::vector<std::string> BackendNames();
};

}  // namespace platform
