/*
 * Computes one uniform scale and a centring offset for a window, then converts points and
 * rectangles between canvas and window with them.
 */
#include "render/Letterbox.h"

#include <algorithm>

namespace render {

Letterbox Letterbox::For(int windowWidth, int windowHeight) {
  Letterbox l;
  // At least one pixel keeps the scale above zero, and ToCanvas divides by it.
  l.windowWidth = std::max(1, windowWidth);
  l.windowHeight = std::max(1, windowHeight);
  // The tighter axis wins: 2560 by 1080 gives min(1.33, 1) = 1 and side bars of 320.
  l.scale = std::min(l.windowWidth / engine::REFERENCE_WIDTH, l.windowHeight / engine::REFERENCE_HEIGHT);
  l.offsetX = (l.windowWidth - engine::REFERENCE_WIDTH * l.scale) / 2;
  l.offsetY = (l.windowHeight - engine::REFERENCE_HEIGHT * l.scale) / 2;
  return l;
}

// Points on the bars come out beyond the canvas, not clamped.
engine::Vector2 Letterbox::ToCanvas(engine::Vector2 w) const {
  return {(w.x - offsetX) / scale, (w.y - offsetY) / scale};
}

engine::Vector2 Letterbox::ToWindow(engine::Vector2 c) const {
  return {offsetX + c.x * scale, offsetY + c.y * scale};
}

engine::Rect Letterbox::ToWindow(const engine::Rect& c) const {
  return {offsetX + c.x * scale, offsetY + c.y * scale, c.width * scale, c.height * scale};
}

engine::Rect Letterbox::CanvasArea() const {
  return {offsetX, offsetY, engine::REFERENCE_WIDTH * scale, engine::REFERENCE_HEIGHT * scale};
}

}  // namespace render
