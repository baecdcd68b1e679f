#pragma once
// Shows the play picture while the watched video player has been asked to pause, and the pause
// picture otherwise; checked after each frame's updates. Main thread only.

#include <functional>
#include "engine/Behaviour.h"
#include "engine/GameObject.h"

class PauseIcon : public engine::Behaviour {
 public:
  // Whether the watched video player has been asked to pause.
  std::function<bool()> isPauseRequested;
  engine::GameObject* playImage = nullptr;
  engine::GameObject* pauseImage = nullptr;

  void LateUpdate() override;
};
