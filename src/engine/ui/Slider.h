#pragma once
// A slider between minValue and maxValue. The value is kept within the range (and whole when
// wholeNumbers is set); a change tells the change handlers. Pressing or dragging on it moves the
// value to the pointer. Main thread only.

#include "engine/ui/Selectable.h"

namespace engine {

class Slider : public Selectable {
 public:
  enum class Direction { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

  UiEvent<float> onValueChanged;
  Direction direction = Direction::LeftToRight;

  float minValue() const { return minValue_; }
  void minValue(float value);
  float maxValue() const { return maxValue_; }
  void maxValue(float value);
  bool wholeNumbers() const { return wholeNumbers_; }
  void wholeNumbers(bool value);

  float value() const { return value_; }
  void value(float v) { Set(v, true); }
  void SetValueWithoutNotify(float v) { Set(v, false); }
  // 0 at minValue, 1 at maxValue.
  float normalizedValue() const;
  void normalizedValue(float t);
  // The value a pointer at this canvas point selects.
  float ValueAt(Vector2 point) const;

 protected:
  void OnPress(Vector2 point) override { value(ValueAt(point)); }
  void OnDrag(Vector2 point) override { value(ValueAt(point)); }

 private:
  float Clamp(float v) const;
  void Set(float v, bool notify);

  float minValue_ = 0.0f;
  float maxValue_ = 1.0f;
  bool wholeNumbers_ = false;
  float value_ = 0.0f;
};

}  // namespace engine
