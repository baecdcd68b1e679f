#include "game/PatientAim.h"

#include <algorithm>
#include <cmath>

#include "engine/GameObject.h"
#include "engine/Time.h"
#include "game/BallController.h"
#include "game/GameController.h"
#include "game/Physics.h"
#include "game/PositionSlider.h"
#include "game/UserInputManager.h"

using engine::GameObject;
using engine::Vector3;

namespace {

constexpr float MAX_AIM = 90.0f;
// Margins tried, widest first: an aim is taken when the aims this far each side of it score too.
constexpr float MARGINS[] = {1.5f, 1.0f, 0.5f, 0.0f};

BallController* Ball() {
  GameObject* object = GameObject::FindWithTag("Ball");
  return object ? object->GetComponent<BallController>() : nullptr;
}

GameController* Round() {
  GameObject* object = GameObject::FindWithTag("GameController");
  return object ? object->GetComponent<GameController>() : nullptr;
}

// The gate of the hoop standing now, or null.
Collider* Gate() {
  for (Collider* c : Collider::All())
    if (c->isTrigger && c->isActiveAndEnabled() && c->gameObject()->tag == "Gate") return c;
  return nullptr;
}

// Whether a circle overlaps a collider's outline in the side view.
bool Overlaps(Vector3 centre, float radius, const Collider& c) {
  const Vector3 at = c.gameObject()->worldPosition();
  if (c.shape == ColliderShape::SPHERE) {
    const float dx = centre.x - at.x, dy = centre.y - at.y, reach = radius + c.radius;
    return dx * dx + dy * dy <= reach * reach;
  }
  const float nearX = std::clamp(centre.x, at.x - c.size.x / 2, at.x + c.size.x / 2);
  const float nearY = std::clamp(centre.y, at.y - c.size.y / 2, at.y + c.size.y / 2);
  const float dx = centre.x - nearX, dy = centre.y - nearY;
  return dx * dx + dy * dy <= radius * radius;
}

// Colliders that move (the ball, the player) are not in the ball's way the same way each time;
// the others stand still while the ball flies.
bool StandsStill(const Collider& c) {
  const auto* body = c.gameObject()->GetComponent<RigidBody>();
  return !body || body->isKinematic();
}

}  // namespace

float PatientAim::ArrowAt(const BallController& ball, double t) {
  return BallController::TriangleWave(static_cast<float>(t) * 90.0f * ball.shootDirectionTurnSpeed *
                                      GameController::rotationSpeedBooster);
}

bool PatientAim::ForeseenToScore(const BallController& ball, float aim) {
  const GameObject* ballObject = ball.gameObject();
  const auto* body = ballObject->GetComponent<RigidBody>();
  const auto* shape = ballObject->GetComponent<Collider>();
  if (!body || !shape || !PhysicsWorld::instance || body->mass <= 0.0f) return false;
  const Vector3 gravity = PhysicsWorld::instance->gravity;
  const float step = std::max(engine::Time::fixedDeltaTime(), 0.001f);
  // The ball is taken back this long after the kick unless it scored.
  const float flight = ball.ballLifetime - 0.25f;
  const Vector3 kick = BallController::KickImpulse(aim, ball.shootDamper);
  Vector3 velocity{kick.x / body->mass, kick.y / body->mass, 0.0f};
  Vector3 position = ballObject->worldPosition();
  position.z = 0.0f;
  std::vector<const Collider*> boxes;
  for (const Collider* c : Collider::All())
    if (c != shape && c->isActiveAndEnabled() && StandsStill(*c) &&
        (!c->isTrigger || c->gameObject()->tag == "Gate"))
      boxes.push_back(c);
  // As the fixed step moves it: the speed cap, then gravity, then the move.
  for (float t = 0.0f; t < flight; t += step) {
    const float speed = velocity.magnitude();
    if (speed > ball.ballMaxSpeed) velocity = velocity * (ball.ballMaxSpeed / speed);
    velocity = velocity + gravity * step;
    position = position + velocity * step;
    position.z = 0.0f;
    for (const Collider* c : boxes)
      if (Overlaps(position, shape->radius, *c)) return c->isTrigger;
  }
  return false;
}

std::vector<bool> PatientAim::ScoringAims(const BallController& ball) {
  std::vector<bool> aims;
  for (int i = 0; static_cast<float>(i) * AIM_STEP <= MAX_AIM; ++i)
    aims.push_back(ForeseenToScore(ball, static_cast<float>(i) * AIM_STEP));
  return aims;
}

bool PatientAim::Scores(float aim, float margin) const {
  for (float a : {aim - margin, aim, aim + margin}) {
    if (a < 0.0f || a > MAX_AIM) return false;
    const auto i = static_cast<std::size_t>(std::lround(a / AIM_STEP));
    if (i >= aims_.size() || !aims_[i]) return false;
  }
  return true;
}

bool PatientAim::KeepHolding() {
  BallController* ball = Ball();
  GameController* round = Round();
  const double now = engine::Time::timeAsDouble();
  if (!ball || !round || round != round_ || GameController::gameIsFinished ||
      !UserInputManager::enableUserInput || BallController::hasBeenShot || ball->isHeld() ||
      shots_ >= aimedShots || !ball->Slider || !ball->Slider->isEndPosition) {
    holdingSince_ = -1.0;
    return false;
  }
  const Collider* gate = Gate();
  if (!gate) return false;
  if (!aimsKnown_ || (gate->gameObject()->worldPosition() - aimsFor_).magnitude() > 1e-4f) {
    aims_ = ScoringAims(*ball);
    aimsFor_ = gate->gameObject()->worldPosition();
    aimsKnown_ = true;
    margin_ = -1.0f;
    for (float margin : MARGINS) {
      for (std::size_t i = 0; i < aims_.size() && margin_ < 0.0f; ++i)
        if (Scores(static_cast<float>(i) * AIM_STEP, margin)) margin_ = margin;
      if (margin_ >= 0.0f) break;
    }
  }
  if (holdingSince_ < 0.0) holdingSince_ = now;
  // The arrow passes every aim twice while it turns there and back once.
  const float rate = 90.0f * ball->shootDirectionTurnSpeed * GameController::rotationSpeedBooster;
  const bool patient = rate > 0.0f && now - holdingSince_ < 180.0 / rate + 0.5;
  if (margin_ >= 0.0f && patient && !Scores(ArrowAt(*ball, now + delay_), margin_)) return true;
  holdingSince_ = -1.0;
  leftEndAt_ = now;
  return false;
}

void PatientAim::Learn(const BallController& ball) {
  const double rate = 90.0 * ball.shootDirectionTurnSpeed * GameController::rotationSpeedBooster;
  if (leftEndAt_ < 0.0 || rate <= 0.0) return;
  // The arrow stopped at `aim`: the turn then stood at 180k + aim or 180k + 180 - aim degrees;
  // the one nearest the turn foreseen gives the delay.
  const double foreseen = (leftEndAt_ + delay_) * rate;
  const double aim = ball.shootDirection;
  double best = foreseen;
  double bestGap = 1e9;
  const double k = std::floor(foreseen / 180.0);
  for (double base : {k - 1, k, k + 1})
    for (double turn : {180.0 * base + aim, 180.0 * base + 180.0 - aim})
      if (std::fabs(turn - foreseen) < bestGap) {
        bestGap = std::fabs(turn - foreseen);
        best = turn;
      }
  const double delay = best / rate - leftEndAt_;
  if (delay >= 0.0 && delay < 1.5) delay_ = delay;
  leftEndAt_ = -1.0;
}

void PatientAim::Update() {
  GameController* round = Round();
  if (round != round_) {
    round_ = round;
    shots_ = 0;
    wasShot_ = false;
    aimsKnown_ = false;
    leftEndAt_ = -1.0;
  }
  if (!round) return;
  const bool shot = BallController::hasBeenShot;
  if (shot && !wasShot_) {
    ++shots_;
    if (BallController* ball = Ball()) Learn(*ball);
  }
  wasShot_ = shot;
  if (!shot) return;
  // The next hoop stands somewhere else.
  aimsKnown_ = false;
}
