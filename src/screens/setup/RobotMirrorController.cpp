/*
 * Poses the robot figure from a slider or a callback and shows it in a view. Update turns the
 * input into a normalised time and plays the current exercise's state at it. LateUpdate then
 * either redraws a picture of the figure or, without a picture, lays the figure itself over the
 * view in the world. AddToView sets up the picture form.
 */
#include "screens/setup/RobotMirrorController.h"

#include <algorithm>
#include <cmath>

#include "engine/GameObject.h"
#include "engine/World.h"
#include "engine/ui/UiTypes.h"
#include "screens/setup/RobotFigure.h"
#include "screens/setup/RobotMirror.h"
#include "screens/setup/RobotPicture.h"

namespace OrvelConnect {

// Uses only the first half of the state, since the movement reaches its end at 0.5 and returns
// after that. An input of 0.25 gives 0.125, or 0.375 when reversed.
float RobotMirrorController::NormalizedTimeFor(float v, bool reversed) {
  v = std::clamp(v, 0.0f, 1.0f);
  return reversed ? (1.0f - v) * 0.5f : v * 0.5f;
}

// The figure is built as a root object; only the picture becomes a child of the view.
RobotMirrorController* RobotMirrorController::AddToView(engine::GameObject* view, engine::Slider* slider) {
  engine::GameObject* figure = RobotFigure::Build();
  auto* controller =
      engine::GameObject::Create("RobotMirrorController")->AddComponent<RobotMirrorController>();
  controller->slider = slider;
  controller->animatorLimbs = figure->GetComponent<engine::Animator>();
  controller->view = engine::RectTransform::Of(view);
  engine::GameObject* picture = engine::GameObject::Create("RobotPicture", view);
  auto* rect = picture->AddComponent<engine::RectTransform>();
  rect->fillParent = true;
  rect->inset = 12;
  controller->picture = picture->AddComponent<engine::Image>();
  controller->picture->preserveAspect = true;
  controller->picture->raycastTarget = false;
  return controller;
}

// A slider takes precedence over the callback. With neither, nothing is played.
void RobotMirrorController::Update() {
  RobotMirror* mirror = RobotMirror::instance();
  if (mirror->animationName().empty() || !animatorLimbs) return;
  float v = 0.0f;
  if (slider)
    v = slider->normalizedValue();
  else if (normalizedPosition)
    v = normalizedPosition();
  else
    return;
  animatorLimbs->Play(mirror->animationName(), 0, NormalizedTimeFor(v, mirror->IsReversed()));
}

void RobotMirrorController::DrawPicture() {
  auto* figure = animatorLimbs->gameObject()->GetComponent<RobotFigure>();
  if (!figure) return;
  const auto state = animatorLimbs->GetCurrentAnimatorStateInfo(0);
  int side = pictureSize;
  // A positive pictureSize is used as it is, without the clamp. Otherwise the shorter side of the
  // box counts: 300 by 200 at a pixel scale of 2 gives 400 before clamping.
  if (side <= 0) {
    const engine::RectTransform* box = engine::RectTransform::Of(picture->gameObject());
    const engine::Rect r = box ? box->WorldRect() : engine::Rect{};
    side = static_cast<int>(std::lround(std::min(r.width, r.height) * engine::UiPixelScale()));
    side = std::clamp(side, MIN_PICTURE_SIZE, MAX_PICTURE_SIZE);
  }
  // Skips the drawing while size, state and time all match the last picture.
  if (texture_ && texture_->width() == side && state.name == drawnState_ &&
      state.normalizedTime == drawnTime_)
    return;
  // Only a change of size needs a new texture; other changes are drawn into the existing one.
  if (!texture_ || texture_->width() != side) {
    texture_ = std::make_shared<engine::Texture2D>(side, side, engine::Color::clear());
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
  // Must come before the return below, so that hiding the view hides the figure too.
  if (figure->activeSelf() != shown) figure->SetActive(shown);
  engine::Camera* camera = engine::Camera::main();
  if (!shown || !camera) return;
  const engine::Rect r = view->WorldRect();
  const engine::Vector2 centre = r.center();
  // The view's y grows downwards and the viewport's upwards, hence the subtraction: a centre a
  // quarter of the way down becomes 0.75.
  engine::Vector3 at = camera->ViewportToWorldPoint(
      {centre.x / engine::REFERENCE_WIDTH, 1.0f - centre.y / engine::REFERENCE_HEIGHT});
  // orthographicSize is half the visible height, hence the factor 2. With a size of 5, a view half
  // the reference height spans 5 world units.
  const float worldHeight = r.height / engine::REFERENCE_HEIGHT * 2.0f * camera->orthographicSize;
  // Fills nine tenths of the view's height: 5 units give a scale of about 0.55.
  const float scale = worldHeight * 0.9f / RobotFigure::HEIGHT;
  figure->transform.position = at;
  figure->transform.localScale = engine::Vector3{scale, scale, 1.0f};
}

}  // namespace OrvelConnect
