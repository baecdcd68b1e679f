#pragma once
// The play HUD's pause control: pauses the session recording and shows the pause picture,
// leaving time and input as they are. Its score labels are drawn, not written here.

#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/ui/Text.h"

class GameHUDScript : public engine::Behaviour {
 public:
  engine::Text* player1Score = nullptr;
  engine::Text* player2Score = nullptr;
  engine::GameObject* PauseUI = nullptr;

  void PauseGame();
};
