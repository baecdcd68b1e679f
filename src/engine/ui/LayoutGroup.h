#pragma once
// Containers that place their active child elements one after another, in sibling order, with
// padding and spacing: VerticalLayoutGroup top to bottom, HorizontalLayoutGroup left to right.
// A child keeps its own size unless the group controls or expands that side. Applied after each
// frame's updates and before drawing. Main thread only.

#include "engine/ui/RectTransform.h"

namespace engine {

struct RectOffset {
  float left = 0, right = 0, top = 0, bottom = 0;
};

class LayoutGroup : public UiBehaviour {
 public:
  RectOffset padding;
  float spacing = 0;
  TextAnchor childAlignment = TextAnchor::UpperLeft;
  // Across the group's direction: children take the group's full inner width (vertical group)
  // or height (horizontal group).
  bool childControlCrossSize = false;
  // Along the direction: the free room is shared out as equal space around each child.
  bool childForceExpand = false;
  // The group's own length along its direction follows its content.
  bool fitContent = false;

  void LateUpdate() override { Apply(); }
  void Apply();

 protected:
  explicit LayoutGroup(bool vertical) : vertical_(vertical) {}

 private:
  bool vertical_;
};

class VerticalLayoutGroup : public LayoutGroup {
 public:
  VerticalLayoutGroup() : LayoutGroup(true) {}
};

class HorizontalLayoutGroup : public LayoutGroup {
 public:
  HorizontalLayoutGroup() : LayoutGroup(false) {}
};

// Laid out by no group: the element keeps the place it was given.
class LayoutElement : public Component {
 public:
  bool ignoreLayout = false;
};

}  // namespace engine
