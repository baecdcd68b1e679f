/*
 * Recomputes an element's rectangle from its aspect ratio on each Apply, which LateUpdate calls.
 * Two modes derive one side from the other; the two parent modes size and centre the element
 * against the nearest ancestor with a RectTransform, or the reference canvas if there is none.
 */
#include "engine/ui/AspectRatioFitter.h"

#include <cmath>

#include "engine/GameObject.h"

namespace engine {

void AspectRatioFitter::Apply() {
  RectTransform* rt = rectTransform();
  // Written as a negated comparison so that NaN is refused too.
  if (!rt || !(aspectRatio > 0.0f) || std::isinf(aspectRatio)) return;
  switch (aspectMode) {
    case AspectMode::None:
      return;
    case AspectMode::WidthControlsHeight:
      rt->rect.height = rt->rect.width / aspectRatio;
      return;
    case AspectMode::HeightControlsWidth:
      rt->rect.width = rt->rect.height * aspectRatio;
      return;
    case AspectMode::FitInParent:
    case AspectMode::EnvelopeParent:
      break;
  }
  // The parent's rectangle relative to itself: the element is centred in it.
  Rect parent{0, 0, REFERENCE_WIDTH, REFERENCE_HEIGHT};
  for (const GameObject* p = gameObject()->parent(); p; p = p->parent())
    if (const RectTransform* prt = p->GetComponent<RectTransform>()) {
      Rect r = prt->LayoutRect();
      parent = {0, 0, r.width, r.height};
      break;
    }
  if (parent.width <= 0 || parent.height <= 0) return;
  float parentAspect = parent.width / parent.height;
  // In a 1600 by 900 parent, ratio 1 fits as 900 by 900 at x 350, and envelops as 1600 by 1600 at
  // y -350.
  bool widthBound =
      aspectMode == AspectMode::FitInParent ? aspectRatio >= parentAspect : aspectRatio < parentAspect;
  float w = widthBound ? parent.width : parent.height * aspectRatio;
  float h = widthBound ? parent.width / aspectRatio : parent.height;
  rt->fillParent = false;
  rt->rect = {(parent.width - w) / 2, (parent.height - h) / 2, w, h};
}

}  // namespace engine
