#include "engine/ui/Toggle.h"

namespace engine {

void Toggle::isOn(bool value) {
  if (value == isOn_) return;
  // Stored before the event, so handlers that read isOn() see the new state.
  isOn_ = value;
  onValueChanged.Invoke(value);
}

}  // namespace engine
