#pragma once
// A heartbeat-like pulse of the object's x and y scale, on real time (it goes on in a paused or
// finished round), that repeats while the object is active
// and starts again each time it becomes active. Main thread only.

#include "engine/Behaviour.h"

class HeartBeatAnimationEffect : public engine::Behaviour {
 public:
  float intensity = 1.2f;
  float animSpeed = 1.0f;
  bool animationFlag = false;
  float startScaleX = 1.0f, startScaleY = 1.0f, endScaleX = 1.0f, endScaleY = 1.0f;

  void Start() override;
  void OnEnable() override;
  void Update() override;

 private:
  engine::Routine Pulse();
  bool started_ = false;
};
