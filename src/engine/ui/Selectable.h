#pragma once
// The base of every control a user presses: interactable flag, pressed state, state colours and
// the press and release events (hold-to-repeat arrows listen to those). The pointer reaches a
// control only through EventSystem or UiDriver, which check IsInteractable first. Main thread only.

#include "engine/ui/RectTransform.h"

namespace engine {

struct ColorBlock {
  Color normalColor = Color::white();
  Color highlightedColor = Color(0.96f, 0.96f, 0.96f, 1);
  Color pressedColor = Color(0.78f, 0.78f, 0.78f, 1);
  Color disabledColor = Color(0.78f, 0.78f, 0.78f, 0.5f);
};

class Selectable : public UiBehaviour {
 public:
  enum class State { Normal = 0, Highlighted = 1, Pressed = 2, Disabled = 3 };

  bool interactable = true;
  ColorBlock colors;
  // Pointer pressed on the control / released after a press (inside or not).
  UiEvent<> onPointerDown;
  UiEvent<> onPointerUp;

  // Interactable, enabled and on an active object.
  bool IsInteractable() const;
  bool isPressed() const { return pressed_ && IsInteractable(); }
  bool isHighlighted() const { return highlighted_; }
  State state() const;
  // The tint of the current state.
  Color StateColor() const;

  // Pointer calls, in canvas coordinates. Each does nothing when the control is not interactable.
  void PointerDown(Vector2 point);
  void PointerDrag(Vector2 point);
  // `inside`: released over the control, which makes it a click.
  void PointerUp(Vector2 point, bool inside);
  void PointerEnter() { highlighted_ = true; }
  void PointerExit() { highlighted_ = false; }

  void OnDisable() override;

 protected:
  virtual void OnPress(Vector2 /*point*/) {}
  virtual void OnDrag(Vector2 /*point*/) {}
  virtual void OnClick() {}

 private:
  bool pressed_ = false;
  bool highlighted_ = false;
};

}  // namespace engine
