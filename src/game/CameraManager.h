#pragma once
// Switches off the audio listener on its object when the scenes hold another one, so that only
// one listener hears the game. Main thread only.

#include "engine/Behaviour.h"

class CameraManager : public engine::Behaviour {
 public:
  void Start() override;
};
