/*
 * Runs two independent delayed checks through the shell link, one for Bluetooth and one for
 * location, and turns a failed one into a translated dialog. Awake settles which object is the
 * single instance, Start launches the checks and subscribes to scene loads, and OnDestroy undoes
 * both. The two flags link one run of the checks to the next: a set flag keeps later scene loads
 * from scheduling that check.
 */
#include "shell/UserDevice.h"

#include <string>

#include "engine/App.h"
#include "engine/GameObject.h"
#include "engine/SceneManager.h"
#include "shell/AlertBoxManager.h"
#include "shell/ShellLink.h"
#include "shell/TranslationManager.h"

namespace OrvelConnect {

UserDevice* UserDevice::Instance = nullptr;

UserDevice* UserDevice::Create() {
  engine::GameObject* object = engine::GameObject::Create("UserDevice");
  engine::GameObject::DontDestroyOnLoad(object);
  return object->AddComponent<UserDevice>();
}

void UserDevice::Awake() {
  // A second instance destroys its own object and leaves Instance pointing at the first.
  if (Instance && Instance != this) {
    engine::GameObject::Destroy(gameObject());
    return;
  }
  Instance = this;
  if (!gameObject()->parent()) engine::GameObject::DontDestroyOnLoad(gameObject());
}

void UserDevice::Start() {
  // A duplicate that lost in Awake starts no checks and keeps sceneListener_ at 0, so its
  // OnDestroy has no listener to remove.
  if (Instance != this) return;
  StartCoroutine([this] { return CheckLater(true); });
  StartCoroutine([this] { return CheckLater(false); });
  sceneListener_ = engine::SceneManager::AddSceneLoadedListener([this](engine::Scene, engine::LoadSceneMode) {
    if (!isBluetoothOn) StartCoroutine([this] { return CheckLater(true); });
    if (!hasLocationAccess) StartCoroutine([this] { return CheckLater(false); });
  });
}

void UserDevice::OnDestroy() {
  if (sceneListener_) engine::SceneManager::RemoveSceneLoadedListener(sceneListener_);
  sceneListener_ = 0;
  // The comparison keeps a dying duplicate from clearing the pointer to the surviving instance.
  if (Instance == this) Instance = nullptr;
}

engine::Routine UserDevice::CheckLater(bool bluetooth) {
  // Real time: the checks go on while the game is paused.
  co_await engine::WaitForSecondsRealtime(CHECK_DELAY_SECONDS);
  if (bluetooth)
    CheckBluetooth();
  else
    CheckLocation();
}

void UserDevice::CheckBluetooth() {
  if (ShellLink::instance().IsBluetoothEnabled()) {
    isBluetoothOn = true;
    return;
  }
  CreateAlertbox(
      TranslationManager::instance ? TranslationManager::instance->Translate(BLUETOOTH_ALERT_PHRASE) : "");
}

void UserDevice::CheckLocation() {
  if (ShellLink::instance().IsLocationOn()) {
    hasLocationAccess = true;
    return;
  }
  CreateAlertbox(TranslationManager::instance ? TranslationManager::instance->Translate(LOCATION_ALERT_PHRASE)
                                              : "");
}

void UserDevice::CreateAlertbox(const std::string& message) {
  // Without an alert box manager the warning is dropped. The flag stays false, so the next scene
  // load schedules the check again.
  if (!AlertBoxManager::Instance) return;
  // The labels are shown as written.
  AlertBoxManager::Instance->CreateAlertBox(message,
                                            {AlertBox::AlertBoxButton("Cancel", [] {}),
                                             AlertBox::AlertBoxButton("Exit", [] { engine::App::Quit(); })},
                                            true);
}

}  // namespace OrvelConnect
