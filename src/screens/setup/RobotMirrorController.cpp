#include "screens/setup/RobotMirrorController.h"

#include <algorithm>

#include "engine/GameObject.h"
#include "engine/ui/UiTypes.h"
#include "engine/World.h"
#include "screens/setup/RobotFigure.h"
#include "screens/setup/RobotMirror.h"
#include "screens/setup/RobotPicture.h"

namespace OrvelConnect {

float RobotMirrorController::NormalizedTimeFor(float v, bool reversed) {
  v = std::clamp(v, 0.0f, 1.0f);
  return reversed ? (1.0f - v) * 0.5f : v * 0.5f;
}

void RobotMirrorController::Update() {
  RobotMirror* mirror = RobotMirror::instance();
  if (mirror->animationName().empty() || !slider || !animatorLimbs) return;
  animatorLimbs->Play(mirror->animationName(), 0, NormalizedTimeFor(slider->normalizedValue(), mirror->IsReversed()));
}

void RobotMirrorController::DrawPicture() {
  auto* figure = animatorLimbs->gameObject()->GetComponent<RobotFigure>();
  if (!figure) return;
  const auto state = animatorLimbs->GetCurrentAnimatorStateInfo(0);
  if (texture_ && state.name == drawnState_ && state.normalizedTime == drawnTime_) return;
  if (!texture_ || texture_->width() != pictureSize) {
    texture_ = std::make_shared<engine::Texture2D>(pictureSize, pictureSize, engine::Color::clear());
    texture_->name = "robot-mirror";
  }
  RobotPicture::Draw(*figure, *texture_);
  if (picture->sprite == nullptr || picture->sprite->texture != texture_) picture->SetTexture(texture_);
  drawnState_ = state.name;
  drawnTime_ = state.normalizedTime;
}

void RobotMirrorController::LateUpdate() {
  if (!animatorLimbs) return;
  engine::GameObject* figure = animatorLimbs->gameObject();
  if (picture) {
    // Kept out of the world; only its picture shows.
    if (figure->activeSelf()) figure->SetActive(false);
    if (picture->gameObject()->activeInHierarchy()) DrawPicture();
    return;
  }
  if (!view) return;
  const bool shown = view->gameObject()->activeInHierarchy();
  if (figure->activeSelf() != shown) figure->SetActive(shown);
  engine::Camera* camera = engine::Camera::main();
  if (!shown || !camera) return;
  const engine::Rect r = view->WorldRect();
  const engine::Vector2 centre = r.center();
  engine::Vector3 at = camera->ViewportToWorldPoint(
      {centre.x / engine::REFERENCE_WIDTH, 1.0f - centre.y / engine::REFERENCE_HEIGHT});
  const float worldHeight = r.height / engine::REFERENCE_HEIGHT * 2.0f * camera->orthographicSize;
  const float scale = worldHeight * 0.9f / RobotFigure::HEIGHT;
  figure->transform.position = at;
  figure->transform.localScale = engine::Vector3{scale, scale, 1.0f};
}

}  // namespace OrvelConnect
