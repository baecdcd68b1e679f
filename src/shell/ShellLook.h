#pragma once
// The look the shell's own overlays use (the transition cover, the alert dialogs): calm deep
// blue-green ground, light cards, a warm accent for the main action, soft shadows, rounded
// corners, text sizes for patients. The front end draws what these describe.
#include "engine/Math.h"

namespace OrvelConnect {

struct ShellLook {
  static constexpr engine::Color GROUND = engine::Color::FromRgba32(22, 64, 72);
  static constexpr engine::Color CARD = engine::Color::FromRgba32(244, 247, 246);
  static constexpr engine::Color INK = engine::Color::FromRgba32(24, 36, 40);
  static constexpr engine::Color ACCENT = engine::Color::FromRgba32(240, 138, 36);
  // Labels and pictures on the accent: dark ink, as white on the warm orange is too faint to read.
  static constexpr engine::Color ON_ACCENT = INK;
  // The tint of an accent control while pressed: visibly darker, yet its dark label stays readable.
  static constexpr engine::Color ACCENT_PRESSED_TINT = engine::Color(0.86f, 0.86f, 0.86f, 1);
  static constexpr engine::Color QUIET = engine::Color::FromRgba32(84, 110, 116);
  // Only for what removes something for good (delete), with a white label (5.5 : 1).
  static constexpr engine::Color DANGER = engine::Color::FromRgba32(196, 48, 40);
  static constexpr engine::Color SHADOW = engine::Color(0, 0, 0, 0.22f);
  // Behind a dialog: the screen stays visible but dimmed, and takes no clicks.
  static constexpr engine::Color SCRIM = engine::Color(0.02f, 0.08f, 0.10f, 0.55f);
  static constexpr int BODY_TEXT = 36;
  static constexpr int TITLE_TEXT = 56;
  static constexpr float BUTTON_HEIGHT = 112.0f;
  static constexpr float BUTTON_GAP = 32.0f;
  // Canvas orders: the transition cover over every screen, dialogs over the cover.
  static constexpr int TRANSITION_ORDER = 900;
  static constexpr int DIALOG_ORDER = 1000;
};

}  // namespace OrvelConnect
