#pragma once
// How the app starts and ends a run: the configuration handed to the cloud client and the account
// manager, the BLE backend, the managers that live for the whole run (each on its own object kept
// across scene changes and reached through its instance), the scene set and the first scene; at
// the end the BLE plugin is let go while the engine still runs. Main thread only, inside a live
// engine.

#include <string>
#include <vector>

#include "app/AppConfig.h"

namespace app {

// Hands the cloud and account settings to the classes that read them when they are made.
void ApplyConfig(const AppConfig& config);

// Chooses the BLE backend of this run ("simulated", "bluez" or "none" for no plugin at all);
// false for any other name. The engine setting the plugin factory reads is set for this run and
// put back by ReleaseBle.
bool UseBleBackend(const std::string& name);

// The BLE implementation first, then the device manager, the account manager with its gateway,
// the shell's managers and the robot mirror. Calling it again makes no second copy.
void CreatePersistentManagers();

// Registers every scene the layers offer (and the gallery when the desktop front end is built).
void RegisterScenes();

// Scene names in the order the app shows them: the login screen first, the gallery last; only
// names that are registered.
std::vector<std::string> SceneNames();

// "0LoginScene" when it is registered, else the gallery.
std::string FirstScene();

// Ends the sensor connections and drops the BLE plugin and its implementation, so nothing of it
// outlives the engine. Call before the engine is torn down.
void ReleaseBle();

}  // namespace app
