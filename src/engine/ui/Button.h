#pragma once
// A button: its click handlers run in the order they were added, only when it is interactable
// and shown. Main thread only.

#include "engine/ui/Selectable.h"

namespace engine {

class Button : public Selectable {
 public:
  UiEvent<> onClick;
  // A Back or Close: Escape presses it while its layer is on top.
  bool cancel = false;

 protected:
  void OnClick() override { onClick.Invoke(); }
};

}  // namespace engine
