#pragma once
// An on/off switch. Setting isOn to a new value tells the change handlers; a click flips it.
// Main thread only.

#include "engine/ui/Selectable.h"

namespace engine {

class Toggle : public Selectable {
 public:
  UiEvent<bool> onValueChanged;

  bool isOn() const { return isOn_; }
  void isOn(bool value);
  void SetIsOnWithoutNotify(bool value) { isOn_ = value; }

 protected:
  void OnClick() override { isOn(!isOn_); }

 private:
  bool isOn_ = true;
};

}  // namespace engine
