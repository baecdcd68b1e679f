#pragma once
// Places the active child elements of its object in rows, in sibling order: left to right from
// the top left corner, a new row when the next tile would pass the right edge. Tiles keep their
// own sizes; a row is as tall as its tallest tile. Applied after each frame's updates and before
// drawing, like the engine's layout groups; a child whose LayoutElement ignores layout keeps its
// own place. Main thread only.
#include "engine/ui/RectTransform.h"

namespace OrvelConnect {

class TileGrid : public engine::UiBehaviour {
 public:
  float spacing = 24;

  void LateUpdate() override { Apply(); }
  void Apply();
};

}  // namespace OrvelConnect
