#pragma once
// Maps the 1920x1080 reference layout onto a window of any shape: scaled to fit whole and
// centred, with bars on the sides or at top and bottom. Pure arithmetic, any thread.

#include "engine/Math.h"
#include "engine/ui/UiTypes.h"

namespace render {

struct Letterbox {
  float scale = 1.0f;
  float offsetX = 0.0f;
  float offsetY = 0.0f;
  int windowWidth = 1920;
  int windowHeight = 1080;

  static Letterbox For(int windowWidth, int windowHeight);
  engine::Vector2 ToCanvas(engine::Vector2 window) const;
  engine::Vector2 ToWindow(engine::Vector2 canvas) const;
  engine::Rect ToWindow(const engine::Rect& canvas) const;
  // The canvas area in window coordinates.
  engine::Rect CanvasArea() const;
};

}  // namespace render
