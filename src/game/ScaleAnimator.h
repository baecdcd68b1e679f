#pragma once
// Grows the object towards (5, 2.5) in x and y over 1 s while it rises 2 units a second, then
// removes it after 1.5 s of scaled time. Main thread only.

#include "engine/Behaviour.h"
#include "engine/Math.h"

class ScaleAnimator : public engine::Behaviour {
 public:
  engine::Vector3 startingPosition;
  engine::Vector3 startingScale;
  engine::Vector3 targetScale{5.0f, 2.5f, 0.001f};

  void Start() override;

 private:
  engine::Routine Grow();
  engine::Routine Rise();
};
