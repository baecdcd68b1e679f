/*
 * Follows the position in each fixed step, draws it and feeds it to Apply, which moves the shot's
 * phase flags on. The flags are shared: the player's controller reads them and clears
 * isStartPosition when it takes the shot.
 */
#include "game/PositionSlider.h"

#include <algorithm>

#include "engine/ui/RectTransform.h"
#include "game/GameLinks.h"

void PositionSlider::Start() {
  markerThreshhold = std::clamp(markerThreshhold, 0.0f, 1.0f);
  if (positionSlider) {
    positionSlider->minValue(-1.0f);
    positionSlider->maxValue(1.0f);
  }
  if (sliderBackground) sliderBackground->color = fullColour;
  auto* frame = positionSlider ? engine::RectTransform::Of(positionSlider->gameObject()) : nullptr;
  if (!frame) return;
  float w = frame->rect.width;
  float h = frame->rect.height;
  auto place = [h](engine::GameObject* marker, float x) {
    auto* r = marker ? engine::RectTransform::Of(marker) : nullptr;
    if (!r) return;
    r->rect.height = 0.8f * h;
    r->rect.y = 0.1f * h;
    r->rect.x = x - r->rect.width * 0.5f;
  };
  // In a frame 400 wide with a threshold of 0.15, the markers are centred at 60 and 340.
  place(startMarker, w * markerThreshhold);
  place(endMarker, w - w * markerThreshhold);
}

float PositionSlider::value() const { return positionSlider ? positionSlider->value() : value_; }

void PositionSlider::FixedUpdate() {
  GameLinks& links = GameLinks::Get();
  // Until the pairs are ready the last value stays, so a slider moved by hand still works.
  if (links.pairsReady && links.linearPosition && links.pairsReady()) {
    float v = links.linearPosition();
    value_ = std::clamp(v, -1.0f, 1.0f);
    if (positionSlider) positionSlider->SetValueWithoutNotify(v);
  }
  Apply(value());
  auto* knob = handle ? engine::RectTransform::Of(handle) : nullptr;
  auto* frame = positionSlider ? engine::RectTransform::Of(positionSlider->gameObject()) : nullptr;
  // Maps -1 to 1 onto the frame's width: 0.5 in a frame of 400 is 300, less half the knob.
  if (knob && frame) knob->rect.x = (value() + 1.0f) * 0.5f * frame->rect.width - knob->rect.width * 0.5f;
}

void PositionSlider::Apply(float v) {
  // Returning to the middle withdraws a shot not yet taken but keeps isEndPosition. The values 0,
  // 0.9, 0, -0.9 thus give middle, end, middle with end still set, then start.
  if (v > -ZONE_EDGE && v <= ZONE_EDGE) {
    isStartPosition = false;
    isMiddel = true;
  }
  if (v < -ZONE_EDGE && isEndPosition) {
    isStartPosition = true;
    isMiddel = false;
    isEndPosition = false;
    if (DirectionText) DirectionText->SetActive(true);
    if (ShootText) ShootText->SetActive(false);
  }
  if (v > ZONE_EDGE && isMiddel) {
    isMiddel = false;
    isEndPosition = true;
    if (DirectionText) DirectionText->SetActive(false);
    if (ShootText) ShootText->SetActive(true);
  }
}
