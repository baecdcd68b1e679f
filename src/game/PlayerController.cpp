/*
 * Fires the ball when the slider marks the shot as due, and animates the figure around it. Start
 * fixes the home position and the avatar index that resetPosition and ShowFace later rely on.
 * LateUpdate polls the slider's flags and, on a shot, launches the ball and starts the kick
 * coroutine. The kick and the hit face run as coroutines across frames, so neither holds up the
 * frame loop.
 */
#include "game/PlayerController.h"

#include <algorithm>

#include "engine/Time.h"
#include "game/BallController.h"
#include "game/Ease.h"
#include "game/GameController.h"
#include "game/GameLinks.h"
#include "game/Physics.h"
#include "game/PositionSlider.h"
#include "game/UserInputManager.h"

using engine::Quaternion;
using engine::Vector3;

void PlayerController::Start() {
  // startingX overrides whatever x startingPosition held; y and z are kept.
  startingPosition = {startingX, startingPosition.y, startingPosition.z};
  transform().position = startingPosition;
  ball = engine::GameObject::FindWithTag("Ball");
  GameLinks& links = GameLinks::Get();
  int stored = links.getSyncedInt ? links.getSyncedInt("selectedAvatar", 0) : 0;
  // A choice stored by a build with more avatars falls back into the list.
  avatarIndex_ =
      availableAvatars.empty() ? 0 : std::clamp(stored, 0, static_cast<int>(availableAvatars.size()) - 1);
  ShowFace(false);
}

void PlayerController::ShowFace(bool hit) {
  // With no avatars the index is still 0, so this return also prevents indexing an empty list.
  if (!myHead || availableAvatars.empty()) return;
  const StatusImage& face = availableAvatars[static_cast<std::size_t>(avatarIndex_)];
  for (auto* drawable : myHead->GetComponents<engine::WorldDrawable>()) {
    if (!drawable->material) drawable->material = std::make_shared<engine::Material>("Face");
    drawable->material->mainTexture = hit ? face.hit : face.normal;
    if (auto* sprite = dynamic_cast<engine::SpriteRenderer*>(drawable))
      sprite->sprite = engine::Sprite::Create(drawable->material->mainTexture);
  }
}

void PlayerController::LateUpdate() {
  if (GameController::gameIsFinished || BallController::hasBeenShot || !Slider) return;
  BallController* bc = ball ? ball->GetComponent<BallController>() : nullptr;
  // A ball being reset this frame is not ready yet: the shot stays due until it is.
  if (bc && bc->isHeld()) return;
  if (Slider->isStartPosition && !Slider->isMiddel && !Slider->isEndPosition &&
      UserInputManager::enableUserInput) {
    if (bc) bc->shootBall();
    StartCoroutine(animFoot());
    // Clearing the flag consumes the request, so one due shot does not fire again next frame.
    Slider->isStartPosition = false;
  }
}

void PlayerController::resetPosition() {
  transform().position = startingPosition;
  transform().rotation = Quaternion::identity();
  if (auto* rb = gameObject()->GetComponent<RigidBody>()) {
    rb->sleepThreshold(0.005f);
    // Moving the transform leaves the body's motion as it was, so both velocities are zeroed or
    // the figure would drift off its place.
    rb->velocity(Vector3::zero());
    rb->angularVelocity(Vector3::zero());
  }
}

engine::Routine PlayerController::changeFaceStatus() {
  ShowFace(true);
  co_await engine::WaitForSeconds(0.3f);
  ShowFace(false);
}

engine::Routine PlayerController::animFoot() {
  // A kick requested during a running one is dropped, so two coroutines never pose the shoe at
  // once.
  if (isAnimating) co_return;
  isAnimating = true;
  float t = 0.0f;
  while (t < 1.0f) {
    // A swing takes about 0.2 s: at 0.02 s a frame, t grows by 0.1, roughly ten frames.
    t += 5.0f * engine::Time::deltaTime();
    if (myShoe) {
      engine::Transform& shoe = myShoe->transform;
      shoe.rotation = Quaternion::Euler(0.0f, Ease(0.0f, -35.0f, t), 180.0f);
      shoe.localScale = {Ease(1.0f, 2.0f, t), 0.01f, Ease(0.6f, 1.2f, t)};
      shoe.position = {Ease(0.0f, 0.5f, t), 0.1f, Ease(-0.85f, -0.5f, t)};
    }
    co_await engine::NextFrame();
  }
  // The swing ends extended, so the shoe snaps back to the resting pose CreatePlayer gave it.
  if (myShoe) {
    myShoe->transform.rotation = Quaternion::Euler(0.0f, 0.0f, 180.0f);
    myShoe->transform.localScale = {1.0f, 0.01f, 0.6f};
    myShoe->transform.position = {0.0f, 0.1f, -0.85f};
  }
  isAnimating = false;
}
