/*
 * Repeats a grow-and-shrink pulse through one flag. OnEnable raises it, Update lowers it and
 * starts the Pulse coroutine, and Pulse raises it again once the object is back at its resting
 * size.
 */
#include "game/HeartBeatAnimationEffect.h"

#include "engine/GameObject.h"
#include "engine/Time.h"
#include "game/Ease.h"

void HeartBeatAnimationEffect::Start() {
  startScaleX = transform().localScale.x;
  startScaleY = transform().localScale.y;
  endScaleX = startScaleX * intensity;
  endScaleY = startScaleY * intensity;
  started_ = true;
}

void HeartBeatAnimationEffect::OnEnable() { animationFlag = true; }

void HeartBeatAnimationEffect::Update() {
  // OnEnable can come before Start; the flag then waits until the scales are recorded.
  if (!started_ || !animationFlag) return;
  animationFlag = false;
  StartCoroutine(Pulse());
}

engine::Routine HeartBeatAnimationEffect::Pulse() {
  co_await engine::WaitForSecondsRealtime(0.3f);
  float t = 0.0f;
  while (t <= 1.0f) {
    // At animSpeed 1 growing takes about 0.4 s (1 / 2.5) and shrinking about 0.5 s.
    t += 2.5f * engine::Time::unscaledDeltaTime() * animSpeed;
    transform().localScale.x = Ease(startScaleX, endScaleX, t);
    transform().localScale.y = Ease(startScaleY, endScaleY, t);
    co_await engine::NextFrame();
  }
  if (transform().localScale.x >= endScaleX) {
    float r = 0.0f;
    while (r <= 1.0f) {
      r += 2.0f * engine::Time::unscaledDeltaTime() * animSpeed;
      transform().localScale.x = Ease(endScaleX, startScaleX, r);
      transform().localScale.y = Ease(endScaleY, startScaleY, r);
      co_await engine::NextFrame();
    }
  }
  if (transform().localScale.x <= startScaleX) {
    co_await engine::WaitForSecondsRealtime(0.01f);
    animationFlag = true;
  }
}
