#include "engine/ui/Selectable.h"

#include "engine/GameObject.h"

namespace engine {

bool Selectable::IsInteractable() const { return interactable && IsShown(); }

Selectable::State Selectable::state() const {
  if (!IsInteractable()) return State::Disabled;
  if (pressed_) return State::Pressed;
  if (highlighted_) return State::Highlighted;
  return State::Normal;
}

Color Selectable::StateColor() const {
  switch (state()) {
    case State::Disabled:
      return colors.disabledColor;
    case State::Pressed:
      return colors.pressedColor;
    case State::Highlighted:
      return colors.highlightedColor;
    case State::Normal:
      break;
  }
  return colors.normalColor;
}

void Selectable::PointerDown(Vector2 point) {
  if (!IsInteractable()) return;
  pressed_ = true;
  onPointerDown.Invoke();
  // A press handler may have hidden or disabled the control.
  if (IsInteractable()) OnPress(point);
}

void Selectable::PointerDrag(Vector2 point) {
  if (pressed_ && IsInteractable()) OnDrag(point);
}

void Selectable::PointerUp(Vector2 /*point*/, bool inside) {
  if (!pressed_) return;
  pressed_ = false;
  // A release is delivered even when the control became non-interactable while held, so that
  // a hold-to-repeat arrow always stops.
  onPointerUp.Invoke();
  if (inside && IsInteractable()) OnClick();
}

void Selectable::OnDisable() {
  if (pressed_) {
    pressed_ = false;
    onPointerUp.Invoke();
  }
  highlighted_ = false;
}

}  // namespace engine
