#pragma once
// The settings menu: four plain ways to the devices, positions and player screens and back to
// the hub. Holds no state. Main thread only.
#include "engine/Behaviour.h"
#include "engine/GameObject.h"

namespace OrvelConnect {

class SettingsScript : public engine::Behaviour {
 public:
  // A menu card under the parent (a root object when null).
  static SettingsScript* Build(engine::GameObject* parent = nullptr);

  void ShowDevices();
  void ShowPositions();
  void ShowMultiplayer();
  void Back();
};

}  // namespace OrvelConnect
