#pragma once
// Turns player 1's linear position (-1 start, +1 end) into the phases of one shot: middle, end
// zone reached from the middle (armed), start zone reached after the end zone (shot due).
// Runs in the fixed step. Main thread only.

#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/ui/Image.h"
#include "engine/ui/Slider.h"

class PositionSlider : public engine::Behaviour {
 public:
  static constexpr float ZONE_EDGE = 0.75f;

  engine::GameObject* ShootText = nullptr;
  engine::GameObject* DirectionText = nullptr;
  engine::Color fullColour = engine::Color::FromRgba32(64, 190, 120);
  engine::GameObject* startMarker = nullptr;
  engine::GameObject* endMarker = nullptr;
  float markerThreshhold = 0.15f;
  engine::Image* sliderBackground = nullptr;
  engine::Slider* positionSlider = nullptr;
  bool isMiddel = false;
  bool isEndPosition = false;
  bool isStartPosition = false;
  // The knob drawn at the slider's value (optional).
  engine::GameObject* handle = nullptr;

  void Start() override;
  void FixedUpdate() override;
  // One phase step for the value v; the fixed step calls it with the slider's value.
  void Apply(float v);
  float value() const;

 private:
  float value_ = 0.0f;  // kept when there is no slider
};
