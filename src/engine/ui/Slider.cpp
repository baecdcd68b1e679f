/*
 * Funnels every change of the value through Set, which clamps, stores and notifies only when the
 * result differs. Moving a bound or switching to whole numbers runs the stored value through Set
 * again, so those changes can notify too. A press or drag arrives as a canvas point, which ValueAt
 * turns into a value.
 */
#include "engine/ui/Slider.h"

#include <cmath>

namespace engine {

float Slider::Clamp(float v) const {
  float lo = std::min(minValue_, maxValue_), hi = std::max(minValue_, maxValue_);
  // std::clamp passes NaN through, and NaN never equals value_, so Set would notify on every such
  // call.
  if (std::isnan(v)) v = lo;
  v = std::clamp(v, lo, hi);
  return wholeNumbers_ ? std::round(v) : v;
}

void Slider::Set(float v, bool notify) {
  float clamped = Clamp(v);
  if (clamped == value_) return;
  value_ = clamped;
  if (notify) onValueChanged.Invoke(value_);
}

void Slider::minValue(float value) {
  if (std::isnan(value)) return;
  minValue_ = value;
  Set(value_, true);
}

void Slider::maxValue(float value) {
  if (std::isnan(value)) return;
  maxValue_ = value;
  Set(value_, true);
}

void Slider::wholeNumbers(bool value) {
  wholeNumbers_ = value;
  Set(value_, true);
}

float Slider::normalizedValue() const {
  if (minValue_ == maxValue_) return 0.0f;
  return Mathf::InverseLerp(minValue_, maxValue_, value_);
}

void Slider::normalizedValue(float t) {
  value(Mathf::LerpUnclamped(minValue_, maxValue_, Mathf::Clamp01(t)));
}

float Slider::ValueAt(Vector2 point) const {
  const RectTransform* rt = rectTransform();
  if (!rt) return value_;
  Rect r = rt->WorldRect();
  float t = 0.0f;
  switch (direction) {
    case Direction::LeftToRight:
      t = r.width > 0 ? (point.x - r.x) / r.width : 0;
      break;
    case Direction::RightToLeft:
      t = r.width > 0 ? (r.xMax() - point.x) / r.width : 0;
      break;
    case Direction::BottomToTop:
      // Canvas y grows downwards: a track from y 100 to 300 pressed at 250 gives 50 / 200 = 0.25.
      t = r.height > 0 ? (r.yMax() - point.y) / r.height : 0;
      break;
    case Direction::TopToBottom:
      t = r.height > 0 ? (point.y - r.y) / r.height : 0;
      break;
  }
  return Clamp(Mathf::LerpUnclamped(minValue_, maxValue_, Mathf::Clamp01(t)));
}

}  // namespace engine
