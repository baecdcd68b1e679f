#pragma once
// Watches whether Bluetooth is on and the location permission is granted: about a second after
// start-up and after each scene load it checks what is not yet known to be fine and warns with
// an extra dialog (Cancel, or Exit to quit the app). Once seen fine, a check is not repeated in
// this run. Lives for the whole run; main thread only.
#include "engine/Behaviour.h"
#include "engine/Routine.h"

namespace OrvelConnect {

class UserDevice : public engine::Behaviour {
 public:
  static constexpr float CHECK_DELAY_SECONDS = 1.0f;
  static constexpr std::string_view BLUETOOTH_ALERT_PHRASE = "bluetooth-turn-on-alert";
  static constexpr std::string_view LOCATION_ALERT_PHRASE = "location-access-alert";

  static UserDevice* Instance;

  // The checker on its own object kept across scene changes.
  static UserDevice* Create();

  bool isBluetoothOn = false;
  bool hasLocationAccess = false;

  void CheckBluetooth();
  void CheckLocation();
  void CreateAlertbox(const std::string& message);

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

 private:
  engine::Routine CheckLater(bool bluetooth);
  int sceneListener_ = 0;
};

}  // namespace OrvelConnect
