#pragma once
// The offline difficulty screen of "1OfflineDifficultyScene": three play buttons (easy, medium,
// hard) through the play gate, the devices and positions screens on top, logout back to a fresh
// login screen. Without an account there is nothing to wait for. Main thread only.
#include <string>

#include "engine/Behaviour.h"
#include "engine/GameObject.h"

namespace OrvelConnect {

class OfflineDifficultySelector : public engine::Behaviour {
 public:
  // The scene's objects: the screen with its controls bound.
  static OfflineDifficultySelector* Build();

  bool isMultiplayer = false;
  engine::GameObject* androidExitBtn = nullptr;

  void OnPlayBtn(const std::string& difficulty);
  void OnDeviceBtn();
  void OnPositionBtn();
  void OnLogout();
  void OnQuit();

  void Start() override;
};

}  // namespace OrvelConnect
