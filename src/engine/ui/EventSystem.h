#pragma once
// Routes the pointer and the keyboard to UI elements: finds the topmost element under the
// pointer, hands press, drag and release to the control that owns it, and keeps the one focused
// text input. The front end calls it from its events; tests reach it through UiDriver.
// Main thread only.

#include <string_view>

#include "engine/Input.h"
#include "engine/ui/UiTypes.h"

namespace engine {

class GameObject;
class Selectable;
class InputField;

class EventSystem {
 public:
  // The topmost shown element under the point that catches clicks (a control, or an image or
  // label with raycastTarget); nullptr over empty canvas.
  static GameObject* Raycast(Vector2 point);
  // The control that would receive a press at the point: the first control at or above the
  // element hit. Null when that control is missing or not interactable (the hit is blocked).
  static Selectable* ControlAt(Vector2 point);

  // Pointer in canvas coordinates. Returns whether a control took the press.
  static bool PointerDown(Vector2 point);
  static void PointerMove(Vector2 point);
  static void PointerUp(Vector2 point);
  static Selectable* pressed();

  // Keyboard for the focused text input: typed characters, and Backspace, Return (ends the
  // edit), Tab (next field), Escape (ends the edit). Returns whether the key was used.
  static bool TypeText(std::string_view text);
  static bool KeyDown(KeyCode key);

  static InputField* focused();
  // Focuses a field (nullptr: none); the field that loses focus ends its edit.
  static void SetFocus(InputField* field);
  static void FocusNext();
  static void ClearFocusSilently();
  // Forgets presses and focus (a fresh engine).
  static void Reset();
  // Drops every reference to an element that is going away.
  static void Forget(const void* element);
};

}  // namespace engine
