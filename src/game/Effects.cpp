/*
 * Drives small per-object effects, mostly from frame time. ScaleAnimator and the heartbeat run as
 * coroutines resumed each frame, easing from scales recorded in Start, while the scroller and the
 * rotation advance one step per Update. ScaleAnimator destroys its object when its rise ends; the
 * heartbeat repeats because Pulse raises animationFlag, which Update lowers again as it starts the
 * next pulse. The camera code acts once, and PauseIcon polls a callback.
 */
#include "game/Effects.h"

#include <algorithm>
#include <cmath>

#include "engine/App.h"
#include "engine/AudioSource.h"
#include "engine/Time.h"
#include "engine/World.h"
#include "game/Ease.h"

using engine::Vector3;

void ScaleAnimator::Start() {
  startingPosition = transform().position;
  startingScale = transform().localScale;
  // Replaces whatever targetScale held before; Grow eases only x and y and leaves z at its
  // starting value.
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
    // Time is capped at 1.5 seconds, so a long last frame still stops 3 units above the start.
    transform().position = {p.x, startingPosition.y + 2.0f * std::min(t, 1.5f), p.z};
    co_await engine::NextFrame();
  }
  engine::GameObject::Destroy(gameObject());
}

void HeartBeatAnimationEffect::Start() {
  startScaleX = transform().localScale.x;
  startScaleY = transform().localScale.y;
  endScaleX = startScaleX * intensity;
  endScaleY = startScaleY * intensity;
  started_ = true;
}

void HeartBeatAnimationEffect::OnEnable() { animationFlag = true; }

void HeartBeatAnimationEffect::Update() {
  // OnEnable can come before Start, so the flag waits here until the base scales are recorded.
  if (!started_ || !animationFlag) return;
  animationFlag = false;
  StartCoroutine(Pulse());
}

engine::Routine HeartBeatAnimationEffect::Pulse() {
  co_await engine::WaitForSeconds(0.3f);
  float t = 0.0f;
  while (t <= 1.0f) {
    // At animSpeed 1 growing takes about 0.4 seconds, and shrinking, at rate 2, about 0.5.
    t += 2.5f * engine::Time::deltaTime() * animSpeed;
    transform().localScale.x = Ease(startScaleX, endScaleX, t);
    transform().localScale.y = Ease(startScaleY, endScaleY, t);
    co_await engine::NextFrame();
  }
  if (transform().localScale.x >= endScaleX) {
    float r = 0.0f;
    while (r <= 1.0f) {
      r += 2.0f * engine::Time::deltaTime() * animSpeed;
      transform().localScale.x = Ease(endScaleX, startScaleX, r);
      transform().localScale.y = Ease(endScaleY, startScaleY, r);
      co_await engine::NextFrame();
    }
  }
  if (transform().localScale.x <= startScaleX) {
    co_await engine::WaitForSeconds(0.01f);
    animationFlag = true;
  }
}

void TextureScroller::Update() {
  auto* drawable = gameObject()->GetComponent<engine::WorldDrawable>();
  if (!drawable || !drawable->material) return;
  float c = std::clamp(coef, 1.0f, 4.0f);
  engine::Material& m = *drawable->material;
  // With the default fields and an x scale of 1.5 this adds 0.1 * 2 = 0.2 a second. The offset is
  // written to the material itself, so drawables sharing it scroll together.
  offset += damper * engine::Time::deltaTime() * c * (m.GetTextureScale("_MainTex").x / 1.5f);
  m.SetTextureOffset("_MainTex", {offset, 0.0f});
}

void RotationScript::Update() {
  float degrees = speed * engine::Time::unscaledDeltaTime();
  transform().rotation = transform().rotation * engine::Quaternion::AngleAxis(degrees, axis);
}

float CameraSize::SizeFor(int width, int height) {
  if (width <= 0) return 5.0f;
  // Rounded to two decimals, ties to the even digit.
  double r = std::nearbyint(static_cast<double>(height) / width * 100.0) / 100.0;
  // 1920x1080 gives 0.56 and so 5; 2400x1080 gives 0.45 and so 4.8.
  return r <= 0.49 ? 4.8f : 5.0f;
}

void CameraSize::Awake() {
  if (auto* camera = gameObject()->GetComponent<engine::Camera>())
    camera->orthographicSize = SizeFor(engine::App::screenWidth(), engine::App::screenHeight());
}

void CameraManager::Start() {
  if (engine::AudioListener::All().size() < 2) return;
  if (auto* listener = gameObject()->GetComponent<engine::AudioListener>()) listener->enabled(false);
}

void PauseIcon::LateUpdate() {
  // Without a callback this counts as not paused, so the pause image shows.
  bool paused = isPauseRequested && isPauseRequested();
  if (playImage) playImage->SetActive(paused);
  if (pauseImage) pauseImage->SetActive(!paused);
}
