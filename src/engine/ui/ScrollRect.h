#pragma once
// A window onto a column taller than the room it has: this element is the viewport, and its
// content child is moved up and down inside it. What lies outside the viewport is neither drawn
// nor hit. The wheel, a drag (finger or mouse) and the keys (arrows, Page Up/Down, Home/End) move
// it, never past the content's top or bottom; EventSystem routes those to it. Main thread only.

#include <optional>

#include "engine/Input.h"
#include "engine/ui/RectTransform.h"

namespace engine {

class ScrollRect : public UiBehaviour {
 public:
  // Layout units one wheel notch and one arrow key move.
  static constexpr float WHEEL_STEP = 120.0f;
  static constexpr float LINE_STEP = 96.0f;
  // Room kept between a control brought into view and the viewport's edge (the focus ring's).
  static constexpr float VIEW_MARGIN = 24.0f;
  // The round marks that say there is more above or below, inside the viewport at its top and
  // bottom centre; pressed, they move the view a page.
  static constexpr float MARK_SIZE = 72.0f;
  static constexpr float MARK_INSET = 8.0f;

  // Where the bar that shows the view's place in the content stands: this far right of the
  // viewport's right edge (negative: inside it).
  float barOffset = 24.0f;

  // The child that moves (its RectTransform's `rect.y` is the view's from now on): the top it has
  // now is the top shown at offset 0, and as much room is kept under its bottom at the end (room
  // for a highlight or the focus ring around the first and last rows).
  void SetContent(GameObject* content);
  GameObject* content() const { return content_; }

  // How far the content is moved up, 0 at its top, at most maxOffset().
  float offset() const { return offset_; }
  float maxOffset() const;
  // The content's height: down to the bottom of its lowest shown child.
  float ContentHeight() const;
  bool CanScroll() const { return maxOffset() > 0.5f; }
  bool MoreAbove() const { return offset_ > 0.5f; }
  bool MoreBelow() const { return offset_ < maxOffset() - 0.5f; }

  void SetOffset(float offset);
  void ScrollBy(float delta) { SetOffset(offset_ + delta); }
  // The least move that shows the rectangle (canvas units) whole, when it is taller than the view
  // its top.
  void ScrollIntoView(const Rect& worldRect);
  // Arrows, Page Up/Down, Home and End. Returns whether the key moved (or could move) the view.
  bool Key(KeyCode key);

  // The viewport on the canvas.
  Rect Viewport() const;
  // The marks' rectangles on the canvas (shown only while there is more that way).
  Rect MoreAboveMark() const;
  Rect MoreBelowMark() const;
  // -1 for a point on the shown mark above, +1 below, else 0.
  int MarkAt(Vector2 point) const;

  // The viewport that clips the object: the shown scroll views around it, intersected; nothing
  // when no scroll view holds it.
  static std::optional<Rect> ClipOf(const GameObject* object);
  // The nearest shown scroll view around the object (the object's own included).
  static ScrollRect* Around(const GameObject* object);
  // The topmost shown scroll view whose viewport holds the point and whose content is longer than
  // it (nullptr when none).
  static ScrollRect* At(Vector2 point);

  // Keeps the offset within the content when rows come or go.
  void LateUpdate() override;

 private:
  void Place();

  GameObject* content_ = nullptr;
  float contentTop_ = 0;
  float offset_ = 0;
};

}  // namespace engine
