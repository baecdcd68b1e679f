#pragma once
// Plays the robot figure's animation at the place a slider gives: the slider's minimum shows the
// start of the exercise (normalised time 0), its maximum the end (0.5), the other way round when
// the mirror is reversed. The figure never runs by itself. Shown in one of two ways: drawn into a
// picture on the UI (over any screen), or placed in the world over a view element as the main
// camera sees it (where the world shows, as in the game). Either way only while the view is
// shown. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include "engine/Animator.h"
#include "engine/Behaviour.h"

#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Slider.h"

namespace OrvelConnect {

class RobotMirrorController : public engine::Behaviour {
 public:
  // Makes the figure and shows it drawn into a picture filling `view` (a UI element), driven by
  // the slider. The controller sits on its own object in the current scene.
  static RobotMirrorController* AddToView(engine::GameObject* view, engine::Slider* slider);

  engine::Slider* slider = nullptr;
  // Where no UI slider drives the figure: the position, 0 at the start .. 1 at the end. Used when
  // no slider is set.
  std::function<float()> normalizedPosition;
  engine::Animator* animatorLimbs = nullptr;
  // Where the figure appears on screen; none leaves the figure where it is.
  engine::RectTransform* view = nullptr;
  // When set, the figure is drawn into this image (whose object is then the view) and stays out
  // of the world.
  engine::Image* picture = nullptr;
  // Side of the square picture in pixels; 0: the side the picture takes on screen, so that it
  // is shown without scaling.
  int pictureSize = 0;
  static constexpr int MIN_PICTURE_SIZE = 32;
  static constexpr int MAX_PICTURE_SIZE = 1024;

  // The normalised time a slider position shows.
  static float NormalizedTimeFor(float sliderNormalizedValue, bool reversed);

  void Update() override;
  void LateUpdate() override;

 private:
  void DrawPicture();
  std::shared_ptr<engine::Texture2D> texture_;
  std::string drawnState_;
  float drawnTime_ = -1.0f;
};

}  // namespace OrvelConnect
