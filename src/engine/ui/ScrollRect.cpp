/*
 * Scrolls a content object vertically inside a viewport by moving the content's rect.y. The state
 * is an offset from the content's resting top, kept between 0 and maxOffset(), and Place() derives
 * the position from it, so moves do not add up rounding errors. Keys and ScrollIntoView change the
 * offset, and LateUpdate bounds and applies it again. The static lookups find the view that clips,
 * surrounds or lies under something.
 */
#include "engine/ui/ScrollRect.h"

#include <algorithm>

#include "engine/GameObject.h"
#include "engine/ui/EventSystem.h"

namespace engine {

namespace {

// Rectangles that do not meet give one of zero size, not an empty optional, which ClipOf keeps for
// "no scroll view above".
std::optional<Rect> Intersect(const Rect& a, const Rect& b) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
  return Rect{x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

}  // namespace

void ScrollRect::SetContent(GameObject* content) {
  content_ = content;
  offset_ = 0;
  RectTransform* rt = RectTransform::Of(content);
  // The current y becomes the resting place for offset 0, so the content must not be in a scrolled
  // position when it is handed over.
  contentTop_ = rt ? rt->rect.y : 0;
}

float ScrollRect::ContentHeight() const {
  if (!content_ || !GameObject::IsValid(content_)) return 0;
  float bottom = 0;
  for (GameObject* child : content_->children()) {
    if (!child->activeSelf()) continue;
    const RectTransform* rt = child->GetComponent<RectTransform>();
    // A child that fills its parent takes its size from the content, so it cannot help to decide
    // the height.
    if (!rt || rt->fillParent) continue;
    bottom = std::max(bottom, rt->rect.yMax());
  }
  return bottom;
}

float ScrollRect::maxOffset() const {
  const RectTransform* own = rectTransform();
  if (!own) return 0;
  // The top gap counts twice so that the same gap shows below the last child. With top 20, content
  // 500 and a view of 400 the limit is 140; there the content ends at 380, 20 above the edge.
  return std::max(0.0f, 2 * contentTop_ + ContentHeight() - own->LayoutRect().height);
}

void ScrollRect::SetOffset(float offset) {
  offset_ = std::clamp(offset, 0.0f, maxOffset());
  Place();
}

void ScrollRect::Place() {
  if (!content_ || !GameObject::IsValid(content_)) return;
  if (RectTransform* rt = RectTransform::Of(content_)) rt->rect.y = contentTop_ - offset_;
}

void ScrollRect::ScrollIntoView(const Rect& worldRect) {
  const Rect view = Viewport();
  if (view.height <= 0) return;
  const float top = worldRect.y - VIEW_MARGIN, bottom = worldRect.yMax() + VIEW_MARGIN;
  // An element too tall for the view is aligned by its top, so its start is what shows. Otherwise
  // the view moves just far enough: a bottom 30 past the edge, margin included, scrolls by 30.
  if (top < view.y || bottom - top > view.height)
    ScrollBy(top - view.y);
  else if (bottom > view.yMax())
    ScrollBy(bottom - view.yMax());
}

bool ScrollRect::Key(KeyCode key) {
  if (!CanScroll()) return false;
  // A page keeps one line step of the old view visible, and in a very short view still moves by a
  // full step.
  const float page = std::max(LINE_STEP, Viewport().height - LINE_STEP);
  switch (key) {
    case KeyCode::UpArrow:
      ScrollBy(-LINE_STEP);
      return true;
    case KeyCode::DownArrow:
      ScrollBy(LINE_STEP);
      return true;
    case KeyCode::PageUp:
      ScrollBy(-page);
      return true;
    case KeyCode::PageDown:
      ScrollBy(page);
      return true;
    case KeyCode::Home:
      SetOffset(0);
      return true;
    case KeyCode::End:
      SetOffset(maxOffset());
      return true;
    default:
      return false;
  }
}

Rect ScrollRect::Viewport() const {
  const RectTransform* own = rectTransform();
  return own ? own->WorldRect() : Rect{};
}

Rect ScrollRect::MoreAboveMark() const {
  const Rect v = Viewport();
  return {v.center().x - MARK_SIZE / 2, v.y + MARK_INSET, MARK_SIZE, MARK_SIZE};
}

Rect ScrollRect::MoreBelowMark() const {
  const Rect v = Viewport();
  return {v.center().x - MARK_SIZE / 2, v.yMax() - MARK_INSET - MARK_SIZE, MARK_SIZE, MARK_SIZE};
}

int ScrollRect::MarkAt(Vector2 point) const {
  if (MoreAbove() && MoreAboveMark().Contains(point)) return -1;
  if (MoreBelow() && MoreBelowMark().Contains(point)) return 1;
  return 0;
}

// Starts at the parent, so a view is not clipped by its own viewport. Nested views narrow the
// result to their common part.
std::optional<Rect> ScrollRect::ClipOf(const GameObject* object) {
  std::optional<Rect> clip;
  for (const GameObject* o = object ? object->parent() : nullptr; o; o = o->parent()) {
    const ScrollRect* view = o->GetComponent<ScrollRect>();
    if (!view || !view->enabled()) continue;
    const Rect port = view->Viewport();
    clip = clip ? Intersect(*clip, port) : port;
  }
  return clip;
}

// Unlike ClipOf, starts at the object itself, so a scroll view finds itself.
ScrollRect* ScrollRect::Around(const GameObject* object) {
  for (const GameObject* o = object; o; o = o->parent())
    if (auto* view = o->GetComponent<ScrollRect>(); view && view->IsShown()) return view;
  return nullptr;
}

ScrollRect* ScrollRect::At(Vector2 point) {
  const std::vector<UiBehaviour*> ordered = UiBehaviour::AllInDrawOrder();
  // Walks from the topmost element down, so a nested view is tried before the one around it.
  for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
    auto* view = dynamic_cast<ScrollRect*>(*it);
    if (!view || !view->IsShown() || !view->CanScroll()) continue;
    if (!view->Viewport().Contains(point)) continue;
    if (std::optional<Rect> outer = ClipOf(view->gameObject()); outer && !outer->Contains(point)) continue;
    // Only when nothing else (a dialog's cover) lies over it there: what is hit is the view's,
    // or the ground it stands on.
    const GameObject* hit = EventSystem::Raycast(point);
    const GameObject* own = view->gameObject();
    bool related = !hit;
    // The first loop asks whether the hit lies inside the view, the second whether the view lies
    // inside the hit.
    for (const GameObject* o = hit; o && !related; o = o->parent()) related = o == own;
    for (const GameObject* o = own; o && !related; o = o->parent()) related = o == hit;
    if (!related) continue;
    return view;
  }
  return nullptr;
}

// Content can shrink or the view grow without a call to SetOffset: if the limit falls from 140 to
// 60, an offset of 140 becomes 60 here.
void ScrollRect::LateUpdate() {
  const float bounded = std::clamp(offset_, 0.0f, maxOffset());
  if (bounded != offset_) offset_ = bounded;
  Place();
}

}  // namespace engine
