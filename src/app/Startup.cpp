/*
 * Prepares the parts of the app that surround the engine's frame loop and takes the BLE side down
 * again. A run goes through configuration, backend choice, scene registration and manager creation
 * in that order, since the later steps use what the earlier ones have set. The scene queries
 * answer from what is registered at that moment, so they belong after registration. Choosing a
 * backend and releasing BLE form a pair: they share one saved record of the engine setting, which
 * the first fills and the second empties.
 */
#include "app/Startup.h"

#include <optional>
#include <string_view>

#include "device/BlueToothInitialiserScript.h"
#include "device/BluetoothLEHardwareInterfaceScript.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/SceneManager.h"
#include "engine/Settings.h"
#include "game/GameLinks.h"
#include "game/GameMenuScene.h"
#include "game/GameScene.h"
#include "motion/DeviceManager.h"
#include "platform/ble/BlePluginFactory.h"
#include "platform/ble/BluezBlePlugin.h"
#include "screens/clinician/ClinicianScenes.h"
#include "screens/setup/RobotMirror.h"
#include "screens/setup/SetupScenes.h"
#include "screens/setup/UIFuncs.h"
#include "shell/Shell.h"
#include "shell/TransitionManager.h"
#ifdef ORVEL_HAS_RENDER
#include "render/GalleryScene.h"
#endif

namespace app {
namespace {

using OrvelConnect::TransitionManager;

constexpr std::string_view GALLERY = "gallery";

// The engine setting the plugin factory read before this run chose its backend; put back at the
// end, so a backend given for one run does not stay.
struct SavedBackend {
  // Kept apart from `previous` because "no such key before" is also a state to restore: true with
  // an empty `previous` means the key is deleted at the end.
  bool chosen = false;
  std::optional<std::string> previous;
};
SavedBackend& Saved() {
  static SavedBackend saved;
  return saved;
}

}  // namespace

void ApplyConfig(const AppConfig& config) {
  platform::CloudConfig::SetCurrent(config.cloud);
  OrvelConnect::AccountSettings::SetCurrent(config.account);
  OrvelConnect::UIFuncs::configuredPlayers = config.players;
}

// An unknown name returns before the setting or the saved record is touched, so a refused call
// leaves nothing to undo.
bool UseBleBackend(const std::string& name) {
  std::string setting;
  if (name == AppConfig::BLE_SIMULATED)
    setting = platform::BlePluginFactory::SIMULATED;
  else if (name == AppConfig::BLE_BLUEZ)
    setting = platform::BluezBlePlugin::BACKEND_NAME;
  else if (name == AppConfig::BLE_NONE)
    setting = platform::BlePluginFactory::EDITOR;
  else
    return false;
  SavedBackend& saved = Saved();
  // Only the first choice of a run saves the old value. With no key at first, choosing "simulated"
  // and then "bluez" still leaves `previous` empty; saving again would take the run's own
  // "simulated" for the user's setting.
  if (!saved.chosen) {
    saved.chosen = true;
    if (engine::Settings::HasKey(platform::BlePluginFactory::BACKEND_SETTING))
      saved.previous = engine::Settings::GetString(platform::BlePluginFactory::BACKEND_SETTING);
  }
  engine::Settings::SetString(platform::BlePluginFactory::BACKEND_SETTING, setting);
  return true;
}

void CreatePersistentManagers() {
  if (!OrvelConnect::BluetoothLEHardwareInterface::Instance) {
    engine::GameObject* initialiser = engine::GameObject::Create("BlueToothInitialiser");
    engine::GameObject::DontDestroyOnLoad(initialiser);
    initialiser->AddComponent<OrvelConnect::BlueToothInitialiserScript>();
  }
  if (!OrvelConnect::DeviceManager::instance) OrvelConnect::DeviceManager::Create();
  if (!OrvelConnect::NetworkManager::instance) {
    // Keeps itself across scene changes and makes its gateway when it starts.
    engine::GameObject::Create("NetworkManager")->AddComponent<OrvelConnect::NetworkManager>();
  }
  // These two calls have no guard here, so a repeated call relies on them to keep a single copy.
  OrvelConnect::CreateShell();
  OrvelConnect::RobotMirror::instance();
}

void RegisterScenes() {
  OrvelConnect::RegisterClinicianScenes();
  OrvelConnect::SetupScenes::Register();
  GameScene::Register();
  GameMenuScene::Register();
  GameLinks::UseApp();
#ifdef ORVEL_HAS_RENDER
  render::RegisterGalleryScene();
#endif
}

std::vector<std::string> SceneNames() {
  // A new scene must be added here by hand, or the screenshot run passes it over.
  const std::string_view order[] = {TransitionManager::LOGIN_SCENE,
                                    TransitionManager::PRESCRIPTION_SCENE,
                                    TransitionManager::OFFLINE_DIFFICULTY_SCENE,
                                    TransitionManager::DEVICES_SCENE,
                                    TransitionManager::POSITIONS_SCENE,
                                    TransitionManager::MULTIPLAYER_SCENE,
                                    TransitionManager::GAME_SCENE,
                                    GameMenuScene::NAME,
                                    GALLERY};
  std::vector<std::string> names;
  for (std::string_view name : order)
    if (engine::SceneManager::IsRegistered(name)) names.emplace_back(name);
  return names;
}

std::string FirstScene() {
  if (engine::SceneManager::IsRegistered(TransitionManager::LOGIN_SCENE))
    return std::string(TransitionManager::LOGIN_SCENE);
  // Returned without a check that it is registered; RunApp tests the name before loading it.
  return std::string(GALLERY);
}

void ReleaseBle() {
  // Disconnecting comes first, while the implementation that carries it out still exists.
  if (auto* ble = OrvelConnect::BluetoothLEHardwareInterface::Instance) ble->DisconnectAll();
  OrvelConnect::BlueToothInitialiserScript::ReleaseCreated();
  OrvelConnect::BluetoothLEHardwareInterfaceScript::_android.reset();
  platform::BlePluginFactory::Reset();
  SavedBackend& saved = Saved();
  if (saved.chosen) {
    if (saved.previous)
      engine::Settings::SetString(platform::BlePluginFactory::BACKEND_SETTING, *saved.previous);
    else
      engine::Settings::DeleteKey(platform::BlePluginFactory::BACKEND_SETTING);
    // Emptied so that a second release leaves the setting alone and a later choice saves afresh.
    saved = {};
  }
}

}  // namespace app
