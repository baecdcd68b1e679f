#pragma once
// Small behaviours that act only on the object they sit on: grow-and-rise then vanish, a
// heartbeat pulse, a scrolling texture, a steady turn (on real time), the camera's size by the
// screen's shape, a guard against two audio listeners, and a play/pause icon that follows a video
// player. Main thread only.

#include <functional>

#include "engine/Behaviour.h"
#include "engine/GameObject.h"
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

class TextureScroller : public engine::Behaviour {
 public:
  float offset = 0.0f;
  float damper = 0.1f;
  float coef = 2.0f;  // 1 .. 4

  void Update() override;
};

class RotationScript : public engine::Behaviour {
 public:
  float speed = 1.0f;  // degrees per second of real time
  engine::Vector3 axis{0.0f, 0.0f, 1.0f};

  void Update() override;
};

class CameraSize : public engine::Behaviour {
 public:
  // 4.8 for screens about twice as wide as high or wider, else 5.
  static float SizeFor(int width, int height);
  void Awake() override;
};

class CameraManager : public engine::Behaviour {
 public:
  void Start() override;
};

class PauseIcon : public engine::Behaviour {
 public:
  // Whether the watched video player has been asked to pause.
  std::function<bool()> isPauseRequested;
  engine::GameObject* playImage = nullptr;
  engine::GameObject* pauseImage = nullptr;

  void LateUpdate() override;
};
