#pragma once
// Chooses the camera's orthographic size by the screen's shape when it is created: a slightly
// closer view on screens about twice as wide as high. Main thread only.

#include "engine/Behaviour.h"

class CameraSize : public engine::Behaviour {
 public:
  // 4.8 for screens about twice as wide as high or wider, else 5.
  static float SizeFor(int width, int height);
  void Awake() override;
};
