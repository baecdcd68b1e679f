/*
 * Places the active children of a group in one pass: it collects them, measures their total
 * length, works out the free room, then writes each child's rect. One routine serves both
 * directions by treating sizes as main (along the group) and cross. Positions are relative to the
 * group's own top left corner, so moving the group needs no change to them.
 */
#include "engine/ui/LayoutGroup.h"

#include <vector>

#include "engine/GameObject.h"

namespace engine {

namespace {

// 0 for start, 0.5 for centre, 1 for end, along x and y.
Vector2 AlignmentFactors(TextAnchor a) {
  // Reads the anchor as row * 3 + column: value 5 gives column 2 and row 1, so factors 1 and 0.5.
  int i = static_cast<int>(a);
  return {static_cast<float>(i % 3) / 2.0f, static_cast<float>(i / 3) / 2.0f};
}

}  // namespace

void LayoutGroup::Apply() {
  RectTransform* self = rectTransform();
  if (!self) return;
  std::vector<RectTransform*> items;
  for (GameObject* child : gameObject()->children()) {
    if (!child->activeSelf()) continue;
    RectTransform* rt = child->GetComponent<RectTransform>();
    if (!rt) continue;
    if (const LayoutElement* le = child->GetComponent<LayoutElement>(); le && le->ignoreLayout) continue;
    items.push_back(rt);
  }
  Rect own = self->LayoutRect();
  float innerMain =
      vertical_ ? own.height - padding.top - padding.bottom : own.width - padding.left - padding.right;
  float innerCross =
      vertical_ ? own.width - padding.left - padding.right : own.height - padding.top - padding.bottom;
  float content = 0;
  for (const RectTransform* rt : items) content += vertical_ ? rt->rect.height : rt->rect.width;
  if (!items.empty()) content += spacing * static_cast<float>(items.size() - 1);

  if (fitContent) {
    float length = content + (vertical_ ? padding.top + padding.bottom : padding.left + padding.right);
    (vertical_ ? self->rect.height : self->rect.width) = length;
    // The length read earlier is out of date now; using the content length leaves no free room to
    // share or align.
    innerMain = content;
  }
  // Free room shared out as equal space around each child, so sizes stay as the children set them.
  float extra = 0;
  // With 300 inside, two children of 100 and spacing 20, content is 220 and extra 40. The children
  // start at 20 and 180 past the padding, leaving 20 at the end as well.
  if (childForceExpand && !items.empty() && innerMain > content)
    extra = (innerMain - content) / static_cast<float>(items.size());

  Vector2 align = AlignmentFactors(childAlignment);
  float mainAlign = vertical_ ? align.y : align.x;
  float crossAlign = vertical_ ? align.x : align.y;
  float used = content + extra * static_cast<float>(items.size());
  float cursor = (vertical_ ? padding.top : padding.left) +
                 (extra > 0 ? extra / 2 : std::max(0.0f, innerMain - used) * mainAlign);

  for (RectTransform* rt : items) {
    // LayoutRect ignores rect while fillParent is set, so the place written below would have no
    // effect.
    rt->fillParent = false;
    float& mainSize = vertical_ ? rt->rect.height : rt->rect.width;
    float& crossSize = vertical_ ? rt->rect.width : rt->rect.height;
    if (childControlCrossSize) crossSize = std::max(0.0f, innerCross);
    float crossStart =
        (vertical_ ? padding.left : padding.top) + std::max(0.0f, innerCross - crossSize) * crossAlign;
    if (vertical_) {
      rt->rect.x = crossStart;
      rt->rect.y = cursor;
    } else {
      rt->rect.x = cursor;
      rt->rect.y = crossStart;
    }
    cursor += mainSize + spacing + extra;
  }
}

}  // namespace engine
