#pragma once
// The devices screen: players first, each in a panel with its sensors side by side, then the
// sensors that belong to no player in a panel of their own; connect and disconnect, a scan restart, the
// auto-connect switch and the way on to play. The rows follow the device manager's list-change reports on the
// next frame. The screen withdraws its report callback when it goes, so that the manager never reaches a
// closed screen. Main thread only.
#include <functional>
#include <memory>
#include <vector>

#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Toggle.h"
#include "shell/TextTranslator.h"

namespace OrvelConnect {

class DeviceUIScript;
class DevicePairUiScript;

class DeviceScript : public engine::Behaviour {
 public:
  static constexpr float NO_DEVICE_ALERT_SECONDS = 10.0f;

  // The scene's objects: the screen with its controls bound.
  static DeviceScript* Build();

  engine::GameObject* DevicesContainer = nullptr;
  // The sensors of no player, in a panel of their own below the players' (shown while there
  // are any), so that none is taken for a player's.
  engine::GameObject* unassignedGroup = nullptr;
  engine::GameObject* unassignedDevices = nullptr;
  static constexpr const char* UNASSIGNED_KEY = "unassigned-sensors-title";
  std::function<DeviceUIScript*(engine::GameObject* parent)> deviceRowTemplate;
  std::function<DevicePairUiScript*(engine::GameObject* parent)> pairRowTemplate;
  engine::Button* playbutton = nullptr;
  static constexpr const char* SEARCHING_KEY = "searching-desc";
  static constexpr const char* SEARCH_AGAIN_KEY = "search-again-btn";
  // The label of the scan button.
  TextTranslator* refreshLabel = nullptr;
  engine::Toggle* autoConnectToggle = nullptr;
  // The keys of the simulated sensors, shown while the keyboard drives them.
  engine::GameObject* keyHint = nullptr;
  bool deviceListChanged = true;
  std::vector<DeviceUIScript*> shownDevices;
  std::vector<DevicePairUiScript*> shownPairs;
  bool noDeviceYet = true;
  float noDeviceYetTimer = 0.0f;

  void ToggleAutoConnect(bool value);
  void Refresh();
  void OnRefreshBtn();
  void TryPlay();
  void BackToMenu();
  // Rebuilds the rows from the device manager's devices and players.
  void UpdateDeviceList();
  // Places the rows inside the list's card: the players side by side, then on a new line the
  // panel of the sensors of no player, its sensors side by side, wrapping at the card's edge.
  void LayOutList();

  void Start() override;
  void OnEnable() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void UpdateAlertTimer();
  void ShowNoDeviceAlert();
  // Shared with the callback given to the device manager: cleared when the screen goes.
  std::shared_ptr<DeviceScript*> self_;
};

}  // namespace OrvelConnect
