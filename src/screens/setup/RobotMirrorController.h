#pragma once
// Plays the robot figure's animation at the place a slider gives: the slider's minimum shows the
// start of the exercise (normalised time 0), its maximum the end (0.5), the other way round when
// the mirror is reversed. The figure never runs by itself. When given a view (a UI element), the
// figure is placed over that element as the main camera sees it and shown only while the view
// is. Main thread only.
#include "engine/Animator.h"
#include "engine/Behaviour.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Slider.h"

namespace OrvelConnect {

class RobotMirrorController : public engine::Behaviour {
 public:
  engine::Slider* slider = nullptr;
  engine::Animator* animatorLimbs = nullptr;
  // Where the figure appears on screen; none leaves the figure where it is.
  engine::RectTransform* view = nullptr;

  // The normalised time a slider position shows.
  static float NormalizedTimeFor(float sliderNormalizedValue, bool reversed);

  void Update() override;
  void LateUpdate() override;
};

}  // namespace OrvelConnect
