#pragma once
// Turns the object steadily about an axis of its own, on real time: it keeps turning while the
// game is paused. Main thread only.

#include "engine/Behaviour.h"
#include "engine/Math.h"

class RotationScript : public engine::Behaviour {
 public:
  float speed = 1.0f;  // degrees per second of real time
  engine::Vector3 axis{0.0f, 0.0f, 1.0f};

  void Update() override;
};
