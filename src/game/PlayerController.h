#pragma once
// The player figure: takes the shot when it is due (once a frame, after the frame's updates),
// plays the shoe's kick, shows the hit face when the ball strikes it, wears the chosen avatar and
// goes back to its place at each reset. It does not follow the movement. Main thread only.

#include <vector>

#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/World.h"
#include "game/PlayerFigure.h"
#include "game/StatusImage.h"

class PositionSlider;

class PlayerController : public engine::Behaviour, public PlayerFigure {
 public:
  std::vector<StatusImage> availableAvatars;
  PositionSlider* Slider = nullptr;
  float startingX = -6.6f;
  engine::Vector3 startingPosition{-6.6f, -1.5f, 0.0f};
  engine::GameObject* myShoe = nullptr;
  engine::GameObject* myHead = nullptr;  // its drawable's material shows the face
  engine::GameObject* ball = nullptr;
  bool isAnimating = false;

  // The avatar in use: the stored choice, kept within the list.
  int avatarIndex() const { return avatarIndex_; }

  void Start() override;
  void LateUpdate() override;

  void resetPosition() override;
  void ShowHit() override { StartCoroutine(changeFaceStatus()); }
  engine::Routine changeFaceStatus();
  engine::Routine animFoot();

 private:
  void ShowFace(bool hit);
  int avatarIndex_ = 0;
};
