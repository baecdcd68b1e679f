#pragma once
// Where a UI element sits: a rectangle relative to its parent element's top left corner in the
// 1920x1080 reference layout (y downward), scaled about its centre by the object's local scale.
// Canvas gives a subtree a drawing order above or below others. UiBehaviour is the base of every
// UI element; it keeps the registry that drawing and pointer routing walk. Main thread only.

#include <vector>

#include "engine/Behaviour.h"
#include "engine/ui/UiTypes.h"

namespace engine {

class RectTransform : public Component {
 public:
  // Relative to the parent element's layout rectangle (the whole canvas for a top element).
  Rect rect{0, 0, 100, 100};
  // When set the element covers its parent, inset by `inset` on each side, and `rect` is unused.
  bool fillParent = false;
  float inset = 0;

  void SetRect(float x, float y, float width, float height) { rect = {x, y, width, height}; }
  void SetSize(float width, float height) {
    rect.width = width;
    rect.height = height;
  }
  // The rectangle before any scale, in canvas units.
  Rect LayoutRect() const;
  // The rectangle as drawn and hit: scales of this object and its ancestors applied.
  Rect WorldRect() const;

  // The element of an object (nullptr when it has none).
  static RectTransform* Of(const GameObject* object);
};

class Canvas : public Component {
 public:
  // Subtrees under a canvas with a higher order are drawn above, and hit first.
  int sortingOrder = 0;
};

class UiBehaviour : public Behaviour {
 public:
  UiBehaviour();
  ~UiBehaviour() override;

  // Gives the object a RectTransform when it has none.
  void Awake() override;
  RectTransform* rectTransform() const;
  // Enabled, on an active object.
  bool IsShown() const;

  // Every live element in drawing order: by canvas order, then loaded scene (objects kept across
  // scene changes last), then hierarchy (parents before children, earlier siblings first).
  // Elements of inactive objects included.
  static std::vector<UiBehaviour*> AllInDrawOrder();
  static bool IsAlive(const UiBehaviour* element);
  static const std::vector<UiBehaviour*>& All();
};

}  // namespace engine
