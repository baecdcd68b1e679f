#pragma once
// The ball: aiming while the shot is armed, the kick, the speed cap, hit sounds and effects, the
// goal when it enters a "Gate", the lifetime after which a missed ball is taken back, and the
// reset of ball, player and pole for the next shot. Aiming, the cap and the shadow run in the
// fixed step; the lifetime check once a frame. Main thread only.

#include <memory>

#include "engine/Audio.h"
#include "engine/AudioSource.h"
#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/World.h"
#include "game/GameController.h"
#include "game/Physics.h"
#include "game/SfxPlayer.h"

class PositionSlider;

class BallController : public engine::Behaviour, public PhysicsListener {
 public:
  static inline bool hasBeenShot = false;

  engine::GameObject* gc = nullptr;
  float ballMaxSpeed = 25.0f;
  float shootDirection = 0.0f;
  bool goalHappened = false;
  float shootDirectionTurnSpeed = 1.0f;
  float ballLifetime = 2.0f;
  PositionSlider* Slider = nullptr;
  std::shared_ptr<engine::AudioClip> goal;
  std::shared_ptr<engine::AudioClip> ballHitGround;
  std::shared_ptr<engine::AudioClip> ballHitMiddlePole;
  std::shared_ptr<engine::AudioClip> ballHitPlayer;
  engine::Vector3 ballStartingPosition{-5.2f, -2.5f, 0.0f};
  engine::GameObject* player = nullptr;
  float shootDamper = 10.0f;
  engine::TextMesh* ballSpeedDebug = nullptr;
  ObjectTemplate hitEffect;
  engine::GameObject* ballShadow = nullptr;
  engine::GameObject* ballArrowPivot = nullptr;
  ObjectTemplate goalGfx;

  // tri(x) = 90 - |(x mod 180) - 90|: 0 up to 90 and back with period 180.
  static float TriangleWave(float x);
  // The kick for an aim of d degrees: (|d - 90|, d, 0) / damper.
  static engine::Vector3 KickImpulse(float d, float damper);

  void Start() override;
  void FixedUpdate() override;

  // Refused while the ball is held for its reset: a kick then would be lost on a held body.
  void shootBall();
  void resetRound();
  // From a reset until the end of that frame the ball is held in place and cannot be kicked;
  // a shot due then waits for the next frame.
  bool isHeld() const { return held_; }
  void playSfx(const std::shared_ptr<engine::AudioClip>& clip);
  void createHitGfx();

  void OnCollisionEnter(const Collision& collision) override;
  void OnTriggerEnter(Collider& other) override;

 private:
  bool held_ = false;
  engine::Routine lifetimeCheck(float kickTime);
  engine::Routine goalSequence();
  engine::Routine resetBall();
  RigidBody* body();
  GameController* controller();

  RigidBody* body_ = nullptr;
  SfxPlayer sfx_;
};
