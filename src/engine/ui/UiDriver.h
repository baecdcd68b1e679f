#pragma once
// Drives the UI in tests as a user's finger and keyboard would. Only an active, interactable
// control responds; every call returns whether one did. Click acts on the named control itself;
// ClickAt goes through hit-testing, so what covers the point gets the press. Main thread only.

#include <string_view>

#include "engine/ui/UiTypes.h"

namespace engine {

class GameObject;
class Selectable;
class TestEngine;

class UiDriver {
 public:
  // Press and release on the control of the object (a button's handlers run, a toggle flips,
  // a text input takes the focus).
  static bool Click(GameObject* object);
  static bool ClickAt(Vector2 point);
  // Focuses the text input, types the characters it accepts, and (when endEdit) leaves it.
  static bool Type(GameObject* field, std::string_view text, bool endEdit = true);
  // Presses the slider and drags to where `value` lies on it.
  static bool DragSlider(GameObject* slider, float value);
  static bool Press(GameObject* object);
  static bool Release(GameObject* object);
  // Presses, lets `seconds` pass frame by frame, and releases over the control.
  static bool PressAndHold(GameObject* object, double seconds, TestEngine& engine,
                           double frameSeconds = 1.0 / 60);

  // The first enabled control of the object, or null.
  static Selectable* ControlOf(GameObject* object);
};

}  // namespace engine
