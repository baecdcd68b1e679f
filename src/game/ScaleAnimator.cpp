/*
 * Start records the pose, then runs Grow and Rise side by side. Rise lasts half a second longer
 * and removes the object, so it must outlast Grow.
 */
#include "game/ScaleAnimator.h"

#include "engine/GameObject.h"
#include "engine/Time.h"
#include "game/Ease.h"

using engine::Vector3;

void ScaleAnimator::Start() {
  startingPosition = transform().position;
  startingScale = transform().localScale;
  targetScale = {5.0f, 2.5f, 0.001f};
  StartCoroutine(Grow());
  StartCoroutine(Rise());
}

engine::Routine ScaleAnimator::Grow() {
  float t = 0.0f;
  while (t < 1.0f) {
    t += engine::Time::deltaTime();
    transform().localScale = {Ease(startingScale.x, targetScale.x, t),
                              Ease(startingScale.y, targetScale.y, t), startingScale.z};
    co_await engine::NextFrame();
  }
}

engine::Routine ScaleAnimator::Rise() {
  float t = 0.0f;
  while (t < 1.5f) {
    t += engine::Time::deltaTime();
    Vector3 p = transform().position;
    // Height is counted from the start and stops at 3 units; x and z are read afresh, keeping
    // sideways moves.
    transform().position = {p.x, startingPosition.y + 2.0f * std::min(t, 1.5f), p.z};
    co_await engine::NextFrame();
  }
  engine::GameObject::Destroy(gameObject());
}
