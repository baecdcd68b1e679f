#pragma once
// A picture on the UI: a sprite (a texture or a shape drawn by code) tinted by a colour, drawn
// whole or filled to an amount (bars, and radial fills such as a pie chart). Main thread only.

#include <memory>

#include "engine/ui/RectTransform.h"
#include "engine/ui/Texture2D.h"

namespace engine {

class Image : public UiBehaviour {
 public:
  enum class Type { Simple = 0, Sliced = 1, Filled = 2 };
  enum class FillMethod { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };
  // Where a fill starts: for Horizontal 0 = left, 1 = right; Vertical 0 = bottom, 1 = top;
  // radial fills 0 = top, 1 = right, 2 = bottom, 3 = left.
  enum Origin {
    ORIGIN_LEFT = 0,
    ORIGIN_RIGHT = 1,
    ORIGIN_BOTTOM = 0,
    ORIGIN_TOP = 1,
    ORIGIN_RADIAL_TOP = 0,
    ORIGIN_RADIAL_RIGHT = 1,
    ORIGIN_RADIAL_BOTTOM = 2,
    ORIGIN_RADIAL_LEFT = 3
  };

  std::shared_ptr<Sprite> sprite;
  Color color = Color::white();
  Type type = Type::Simple;
  FillMethod fillMethod = FillMethod::Radial360;
  int fillOrigin = 0;
  bool fillClockwise = true;
  // As set by the screen; drawing uses FillFraction(), which keeps it within 0..1.
  float fillAmount = 1.0f;
  // Keeps the sprite's shape inside the rectangle instead of stretching it.
  bool preserveAspect = false;
  // Whether it catches clicks (and so keeps them from what lies under it).
  bool raycastTarget = true;

  float FillFraction() const;
  // Shows a texture (as a sprite of it); nullptr clears the sprite.
  void SetTexture(std::shared_ptr<Texture2D> texture);
};

}  // namespace engine
