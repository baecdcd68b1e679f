#pragma once
// Routes the pointer and the keyboard to UI elements: finds the topmost element under the
// pointer, hands press, drag and release to the control that owns it, keeps the one focused
// text input, moves the keyboard focus over the controls of the topmost layer (Tab), presses the
// focused control (Enter, Space) or the layer's Back or Close (Escape), and moves scroll views
// (wheel, drag, arrows and page keys). The front end calls it from its events; tests reach it
// through UiDriver or directly. Main thread only.

#include <string_view>
#include <vector>

#include "engine/Input.h"
#include "engine/ui/UiTypes.h"

namespace engine {

class GameObject;
class Selectable;
class InputField;

class EventSystem {
 public:
  // How far (layout units) a press must move along a scroll view before it scrolls instead of
  // pressing what it landed on.
  static constexpr float DRAG_THRESHOLD = 20.0f;

  // The topmost shown element under the point that catches clicks (a control, or an image or
  // label with raycastTarget); nullptr over empty canvas. A part of a scroll view's content
  // outside its viewport is not there.
  static GameObject* Raycast(Vector2 point);
  // The control that would receive a press at the point: the first control at or above the
  // element hit. Null when that control is missing or not interactable (the hit is blocked).
  static Selectable* ControlAt(Vector2 point);

  // Pointer in canvas coordinates. Returns whether a control took the press. A press that moves
  // along a scroll view drags its content, and what it landed on is released without a click.
  static bool PointerDown(Vector2 point);
  static void PointerMove(Vector2 point);
  static void PointerUp(Vector2 point);
  static Selectable* pressed();
  // The mouse wheel over the point, in notches (positive: towards the top). Returns whether a
  // scroll view moved.
  static bool Wheel(Vector2 point, float notches);

  // Typed characters for the focused text input.
  static bool TypeText(std::string_view text);
  // A key went down. In a focused text input: Backspace, Enter (ends the edit and submits),
  // Escape (ends the edit), Tab (on to the next control); its other keys are the field's.
  // Elsewhere: Tab / Shift+Tab move the focus, Enter and Space press the focused control,
  // Escape presses the layer's cancel button, the arrows step a focused slider, and the arrows,
  // Page Up/Down, Home and End move the scroll view of the focus (else the one under the pointer,
  // else the first on the layer). Returns whether the key was used.
  static bool KeyDown(KeyCode key, bool shift = false);

  static InputField* focused();
  // Focuses a field (nullptr: none); the field that loses focus ends its edit.
  static void SetFocus(InputField* field);
  static void ClearFocusSilently();

  // The control the keyboard acts on (a text input included), or nullptr.
  static Selectable* selected();
  // Whether the focus ring is drawn: after a key moved or used the focus, until the next press
  // of the pointer (as browsers show it).
  static bool focusVisible();
  // Gives the keyboard focus to a control (a text input starts its edit) and scrolls it into
  // view; `visible` shows the ring.
  static void Select(Selectable* control, bool visible = true);
  // The next (or previous) control in the focus order, from the focused one, round the ends.
  static void FocusNext(bool backwards = false);
  // The controls Tab visits, in reading order: those of the topmost layer (what is drawn after
  // the last element that covers the canvas and catches clicks: a screen's ground, a dialog's
  // cover) that can be pressed and lie on the canvas or in a scroll view.
  static std::vector<Selectable*> FocusOrder();
  // The layer's Back or Close, which Escape presses (the last one in the focus order).
  static Selectable* CancelControl();
  // Presses and releases the control as a click would (a text input takes the focus). Returns
  // whether it responded.
  static bool Activate(Selectable* control);

  // Forgets presses and focus (a fresh engine).
  static void Reset();
  // Drops every reference to an element that is going away.
  static void Forget(const void* element);
};

}  // namespace engine
