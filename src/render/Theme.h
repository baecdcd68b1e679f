#pragma once
// The one look of the desktop front end: calm deep blue-green background, light cards, a warm
// accent for main actions, green / amber / red for success, warnings and destructive actions,
// rounded corners and soft shadows. Colours of controls that a screen did not colour itself.

#include "engine/Math.h"

namespace render {

struct Theme {
  static constexpr engine::Color BACKGROUND = engine::Color::FromRgba32(22, 64, 72);
  static constexpr engine::Color CARD = engine::Color::FromRgba32(244, 247, 246);
  static constexpr engine::Color ACCENT = engine::Color::FromRgba32(240, 138, 36);
  static constexpr engine::Color ACCENT_PRESSED = engine::Color::FromRgba32(196, 104, 18);
  static constexpr engine::Color SUCCESS = engine::Color::FromRgba32(46, 158, 92);
  static constexpr engine::Color WARNING = engine::Color::FromRgba32(232, 176, 36);
  static constexpr engine::Color DANGER = engine::Color::FromRgba32(200, 56, 48);
  // A control that cannot be pressed: paler, and its label too.
  static constexpr engine::Color DISABLED = engine::Color::FromRgba32(176, 188, 190);
  static constexpr engine::Color DISABLED_TEXT = engine::Color::FromRgba32(110, 122, 124);
  static constexpr engine::Color TRACK = engine::Color::FromRgba32(200, 210, 212);
  static constexpr engine::Color INK = engine::Color::FromRgba32(24, 36, 40);
  static constexpr engine::Color PLACEHOLDER_TEXT = engine::Color::FromRgba32(120, 132, 136);
  static constexpr engine::Color FOCUS = engine::Color::FromRgba32(240, 138, 36);
  // The keyboard focus ring's two bands: the ink inside, white outside. Far apart (16 : 1), so
  // that one of them reads at 3 : 1 or more on any colour around the control.
  static constexpr engine::Color FOCUS_INNER = INK;
  static constexpr engine::Color FOCUS_OUTER = engine::Color::FromRgba32(255, 255, 255);
  static constexpr engine::Color SHADOW = engine::Color(0, 0, 0, 0.22f);
  static constexpr engine::Color LETTERBOX = engine::Color::FromRgba32(12, 34, 40);
  // Corner radius of cards and buttons, in reference units.
  static constexpr float CORNER = 16.0f;
  static constexpr float SHADOW_OFFSET = 6.0f;
};

}  // namespace render
