#pragma once
// The smooth step the game's animations share: a + (b - a) * (3u^2 - 2u^3), u = t within 0..1.

#include <algorithm>

inline float Ease(float a, float b, float t) {
  float u = std::clamp(t, 0.0f, 1.0f);
  return a + (b - a) * (3.0f * u * u - 2.0f * u * u * u);
}
