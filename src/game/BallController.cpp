/*
 * Takes a shot from the swinging aim to the reset for the next one. FixedUpdate turns
 * shootDirection and caps the speed; shootBall spends a ball, kicks and starts lifetimeCheck. The
 * shot then ends in resetRound, called by lifetimeCheck on a miss or by goalSequence after a goal.
 * Three flags keep these paths apart: hasBeenShot stops the aim and a second kick, goalHappened
 * ends the miss timer and mutes contacts, and held_ refuses kicks while resetBall is waiting.
 */
#include "game/BallController.h"

#include <cmath>
#include <string>

#include "engine/Log.h"
#include "engine/Time.h"
#include "game/PlayerFigure.h"
#include "game/PositionSlider.h"
#include "game/UserInputManager.h"

using engine::GameObject;
using engine::Quaternion;
using engine::Vector3;

// fmod folds x into one period: 200 becomes 20 and gives 90 - |20 - 90| = 20. It keeps the sign of
// x, so the result stays within 0..90 only for x from 0 up; -30 would give -30.
float BallController::TriangleWave(float x) { return 90.0f - std::fabs(std::fmod(x, 180.0f) - 90.0f); }

// With damper 10, an aim of 0 gives (9, 0, 0), 45 gives (4.5, 4.5, 0) and 90 gives (0, 9, 0). For
// aims within 0..90 the two parts add up to 9, so a diagonal kick is weaker than a flat or upright
// one. The damper must not be 0.
Vector3 BallController::KickImpulse(float d, float damper) {
  return {std::fabs(d - 90.0f) / damper, d / damper, 0.0f};
}

// Looked up on first use and then kept. A null result is not kept, so a body added later is still
// found.
RigidBody* BallController::body() {
  if (!body_) body_ = gameObject()->GetComponent<RigidBody>();
  return body_;
}

GameController* BallController::controller() { return gc ? gc->GetComponent<GameController>() : nullptr; }

void BallController::Start() {
  shootDirectionTurnSpeed = std::clamp(shootDirectionTurnSpeed, 1.0f, 5.0f);
  ballLifetime = std::clamp(ballLifetime, 1.5f, 2.5f);
  // Both lookups come before resetRound below, which needs the player to put the figure back and
  // gc to place the first pole.
  player = GameObject::FindWithTag("PlayerHead");
  gc = GameObject::FindWithTag("GameController");
  transform().position = ballStartingPosition;
  hasBeenShot = false;
  goalHappened = false;
  if (ballArrowPivot) ballArrowPivot->SetActive(true);
  resetRound();
}

void BallController::FixedUpdate() {
  // Outside this condition the last angle stays, and that is the angle shootBall uses. The swing
  // is computed from the running time, so it resumes wherever the wave then is and not at 0. With
  // turn speed 1 and a booster of 0.6 it advances 54 degrees a second, about 3.3 seconds up and
  // back.
  if (Slider && Slider->isEndPosition && !Slider->isMiddel && !hasBeenShot) {
    float t = engine::Time::time();
    shootDirection = TriangleWave(t * 90.0f * shootDirectionTurnSpeed * GameController::rotationSpeedBooster);
  }
  if (ballArrowPivot) ballArrowPivot->transform.rotation = Quaternion::Euler(0.0f, 0.0f, shootDirection);
  Vector3 position = transform().position;
  if (ballShadow) {
    // Only x follows the ball; the shadow keeps its height while the ball flies.
    ballShadow->transform.position = {position.x, -2.9f, 0.0f};
    ballShadow->transform.localScale = {1.5f, 0.75f, 0.001f};
  }
  RigidBody* rb = body();
  if (!rb) return;
  Vector3 v = rb->velocity();
  float speed = v.magnitude();
  if (ballSpeedDebug) ballSpeedDebug->text = "Speed: " + std::to_string(speed);
  // Scaling the whole vector keeps the direction: a speed of 40 under a cap of 25 is multiplied by
  // 0.625.
  if (speed > ballMaxSpeed) rb->velocity(v * (ballMaxSpeed / speed));
}

void BallController::shootBall() {
  if (hasBeenShot || held_) return;
  hasBeenShot = true;
  playSfx(ballHitPlayer);
  if (ballArrowPivot) ballArrowPivot->SetActive(false);
  // The ball is paid for at the kick, whatever becomes of the shot.
  --GameController::playerCurrentBalls;
  StartCoroutine(lifetimeCheck(engine::Time::time()));
  if (RigidBody* rb = body()) rb->AddForce(KickImpulse(shootDirection, shootDamper), ForceMode::IMPULSE);
}

// Ends without a reset once a goal is flagged, because goalSequence then does the reset itself.
engine::Routine BallController::lifetimeCheck(float kickTime) {
  while (!goalHappened) {
    float remaining = kickTime + ballLifetime - engine::Time::time();
    // The shot is taken back a quarter second before its lifetime is up: with ballLifetime 2, 1.75
    // seconds after the kick.
    if (remaining <= 0.25f) {
      resetRound();
      GameController::playerGoalStreak = 0;
      co_return;
    }
    co_await engine::NextFrame();
  }
}

void BallController::playSfx(const std::shared_ptr<engine::AudioClip>& clip) {
  sfx_.Play(*gameObject(), clip);
}

void BallController::createHitGfx() {
  // Calling an empty std::function throws, so an unset template has to be caught before the call.
  if (!hitEffect) return;
  GameObject* fx = hitEffect();
  if (!fx) return;
  fx->name = "hitGfx";
  fx->transform.position = transform().position + Vector3{0.0f, -0.4f, -1.0f};
  fx->transform.rotation = Quaternion::Euler(0.0f, 180.0f, 0.0f);
}

void BallController::OnCollisionEnter(const Collision& collision) {
  // After a goal the ball may go on bouncing, but without sounds or effects until resetBall clears
  // the flag.
  if (goalHappened || !collision.gameObject) return;
  const std::string& tag = collision.gameObject->tag;
  if (tag == "Field") {
    playSfx(ballHitGround);
    createHitGfx();
  } else if (tag == "PlayerHead") {
    playSfx(ballHitPlayer);
    createHitGfx();
    if (auto* figure = collision.gameObject->GetComponent<PlayerFigure>()) figure->ShowHit();
  } else if (tag == "MiddlePole") {
    playSfx(ballHitMiddlePole);
    createHitGfx();
  }
}

void BallController::OnTriggerEnter(Collider& other) {
  if (goalHappened || other.gameObject()->tag != "Gate") return;
  // Raised before the sequence starts, so touching the gate again cannot count the same goal
  // twice.
  goalHappened = true;
  StartCoroutine(goalSequence());
}

engine::Routine BallController::goalSequence() {
  ++GameController::playerGoals;
  ++GameController::playerGoalStreak;
  if (goalGfx) {
    if (GameObject* fx = goalGfx()) {
      fx->name = "GoalGfx";
      fx->transform.position = transform().position + Vector3{0.0f, 0.0f, -1.5f};
      fx->transform.rotation = Quaternion::Euler(0.0f, 180.0f, 0.0f);
    }
  }
  // The first goal of a streak earns nothing extra, the second one ball, the third two: three in a
  // row bring back 0 + 1 + 2 = 3 balls.
  if (GameController::playerGoalStreak > 1) {
    int extra = GameController::playerGoalStreak - 1;
    GameController::playerCurrentBalls += extra;
    engine::Log::Info("Received " + std::to_string(extra) + " additional balls.");
  }
  playSfx(goal);
  createHitGfx();
  // goalHappened stays set through this second, so the miss timer cannot reset the ball or clear
  // the streak meanwhile.
  co_await engine::WaitForSeconds(1.0f);
  resetRound();
}

void BallController::resetRound() {
  // The old poles must go before createPole runs at the end, since the new pole carries the same
  // tag and would be destroyed with them.
  for (GameObject* pole : GameObject::FindGameObjectsWithTag("Pole")) GameObject::Destroy(pole);
  StartCoroutine(resetBall());
  if (player)
    if (auto* figure = player->GetComponent<PlayerFigure>()) figure->resetPosition();
  hasBeenShot = false;
  if (ballArrowPivot) ballArrowPivot->SetActive(true);
  if (GameController* c = controller()) c->createPole();
}

// Keeps the ball kinematic at its start position until the frame ends. goalHappened is cleared
// only after the wait, so following a goal, contacts later in that frame are still ignored.
engine::Routine BallController::resetBall() {
  transform().position = ballStartingPosition;
  transform().rotation = Quaternion::identity();
  if (RigidBody* rb = body()) {
    rb->Sleep();
    rb->isKinematic(true);
  }
  held_ = true;
  co_await engine::WaitForEndOfFrame();
  held_ = false;
  goalHappened = false;
  if (RigidBody* rb = body()) rb->isKinematic(false);
}
