#pragma once
// WCAG contrast of colours, and the colour an element is drawn on, for the layout tests of the
// screens. Header-only.
#include <algorithm>
#include <cmath>

#include "engine/GameObject.h"
#include "engine/Math.h"
#include "engine/ui/Image.h"

namespace orveltest {

// Least contrast of a text with what it is drawn on (WCAG AA), and of a picture that carries
// meaning (an icon on a button).
constexpr double LEAST_TEXT_CONTRAST = 4.5;
constexpr double LEAST_PICTURE_CONTRAST = 3.0;

// Relative luminance of the linear sRGB values; alpha is ignored.
inline double Luminance(engine::Color c) {
  auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

// From 1 (the same luminance) to 21 (black on white), whichever of the two is lighter.
inline double Contrast(engine::Color a, engine::Color b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A colour as the front end draws it under a control's state tint.
inline engine::Color Tinted(engine::Color c, engine::Color tint) {
  return {c.r * tint.r, c.g * tint.g, c.b * tint.b, c.a * tint.a};
}

// The colour an element is drawn on: the nearest nearly opaque picture of the element itself or
// an ancestor, else `ground`.
inline const engine::Image* PictureBehind(const engine::GameObject* object) {
  for (const engine::GameObject* o = object; o; o = o->parent()) {
    if (auto* image = o->GetComponent<engine::Image>(); image && image->enabled() && image->color.a >= 0.9f)
      return image;
  }
  return nullptr;
}
inline engine::Color ColourBehind(const engine::GameObject* object, engine::Color ground) {
  const engine::Image* image = PictureBehind(object);
  return image ? image->color : ground;
}

}  // namespace orveltest
