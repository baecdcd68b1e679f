#pragma once
// Scrolls the main texture of the object's drawable sideways with scaled time. Main thread only.

#include "engine/Behaviour.h"

class TextureScroller : public engine::Behaviour {
 public:
  float offset = 0.0f;
  float damper = 0.1f;
  float coef = 2.0f;  // 1 .. 4

  void Update() override;
};
