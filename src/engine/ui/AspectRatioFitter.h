#pragma once
// Keeps its element at a width-to-height ratio, by changing one side or by fitting into (or
// covering) the parent element. Applied after each frame's updates and before drawing.
// Main thread only.

#include "engine/ui/RectTransform.h"

namespace engine {

class AspectRatioFitter : public UiBehaviour {
 public:
  enum class AspectMode {
    None = 0,
    WidthControlsHeight = 1,
    HeightControlsWidth = 2,
    FitInParent = 3,
    EnvelopeParent = 4
  };

  AspectMode aspectMode = AspectMode::FitInParent;
  // Width divided by height; values that are not positive leave the element as it is.
  float aspectRatio = 1.0f;

  void LateUpdate() override { Apply(); }
  void Apply();
};

}  // namespace engine
