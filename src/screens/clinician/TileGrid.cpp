/*
 * Walks the children once with a running x, y and row height, and writes each tile's place
 * straight into its rect.
 */
#include "screens/clinician/TileGrid.h"

#include <algorithm>

#include "engine/GameObject.h"
#include "engine/ui/LayoutGroup.h"

namespace OrvelConnect {

void TileGrid::Apply() {
  engine::RectTransform* self = rectTransform();
  if (!self) return;
  // With width 700, spacing 24 and three tiles of 300 by 200, the second lands at x 324; the third
  // would end at 948, so it goes to x 0, y 224.
  const float width = self->LayoutRect().width;
  float x = 0, y = 0, rowHeight = 0;
  for (engine::GameObject* child : gameObject()->children()) {
    if (!child->activeSelf()) continue;
    engine::RectTransform* tile = child->GetComponent<engine::RectTransform>();
    if (!tile) continue;
    if (const auto* element = child->GetComponent<engine::LayoutElement>(); element && element->ignoreLayout)
      continue;
    tile->fillParent = false;
    // A tile wider than the grid still gets a row of its own.
    if (x > 0 && x + tile->rect.width > width) {
      x = 0;
      y += rowHeight + spacing;
      rowHeight = 0;
    }
    tile->rect.x = x;
    tile->rect.y = y;
    x += tile->rect.width + spacing;
    rowHeight = std::max(rowHeight, tile->rect.height);
  }
}

}  // namespace OrvelConnect
