#pragma once
// Leaves the play HUD for the main menu canvas and resets the shown play time.

#include "engine/Behaviour.h"
#include "engine/GameObject.h"

class PlayHudScript : public engine::Behaviour {
 public:
  engine::GameObject* mainMenu = nullptr;
  float duration = 0.0f;

  void StopPlaying();
};
