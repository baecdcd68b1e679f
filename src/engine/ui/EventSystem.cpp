/*
 * Routes pointer, wheel, text and key input to the UI elements, and keeps what is pressed,
 * hovered, focused, selected or dragged in one shared RoutingState. Pointer calls find their
 * target by walking the draw order from the top; PointerDown records it, PointerMove may turn the
 * press into a scroll drag, and PointerUp decides whether it was a click. Keys go first to a
 * focused input field, then to the selected control, then to a scroll view. FocusOrder decides
 * which controls the keyboard can reach, and so bounds Tab, Return, Space and Escape.
 */
#include "engine/ui/EventSystem.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "engine/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"

namespace engine {

namespace {

// Plain pointers that do not own their elements; State and Forget clear them when an element goes
// away. Focused is the field being edited, while selected is the control the keyboard acts on and
// may be of any kind.
struct RoutingState {
  Selectable* pressed = nullptr;
  Selectable* hovered = nullptr;
  InputField* focused = nullptr;
  Selectable* selected = nullptr;
  bool focusVisible = false;
  // A press that may become a drag of this scroll view.
  ScrollRect* dragView = nullptr;
  Vector2 dragStart;
  float dragStartOffset = 0;
  bool dragging = false;
};

// Drops pointers to elements that are no longer alive before handing out the state, so callers
// should come through here instead of keeping an element pointer between events.
RoutingState& State() {
  static RoutingState state;
  if (state.pressed && !UiBehaviour::IsAlive(state.pressed)) state.pressed = nullptr;
  if (state.hovered && !UiBehaviour::IsAlive(state.hovered)) state.hovered = nullptr;
  if (state.focused && !UiBehaviour::IsAlive(state.focused)) state.focused = nullptr;
  if (state.selected && !UiBehaviour::IsAlive(state.selected)) state.selected = nullptr;
  if (state.dragView && !UiBehaviour::IsAlive(state.dragView)) state.dragView = nullptr;
  return state;
}

// Controls always catch; images and texts do so by their raycastTarget flag. Other elements let
// the pointer through to what lies below.
bool CatchesClicks(const UiBehaviour* element) {
  if (dynamic_cast<const Selectable*>(element)) return true;
  if (auto* image = dynamic_cast<const Image*>(element)) return image->raycastTarget;
  if (auto* text = dynamic_cast<const Text*>(element)) return text->raycastTarget;
  return false;
}

// Shown, catching clicks and over the whole canvas: nothing drawn before it can be reached.
bool CoversCanvas(const UiBehaviour* element) {
  if (!element->IsShown() || !CatchesClicks(element)) return false;
  const RectTransform* rt = element->rectTransform();
  // An element inside a scroll view's clip may show only in part, so it does not count as
  // covering.
  if (!rt || ScrollRect::ClipOf(element->gameObject())) return false;
  const Rect r = rt->WorldRect();
  // Half a unit of slack on each side lets a full-size layer with rounding errors still count.
  return r.x <= 0.5f && r.y <= 0.5f && r.xMax() >= REFERENCE_WIDTH - 0.5f &&
         r.yMax() >= REFERENCE_HEIGHT - 0.5f;
}

Selectable* FirstControlOf(GameObject* o) {
  for (Selectable* s : o->GetComponents<Selectable>())
    if (s->enabled()) return s;
  return nullptr;
}

Vector2 CentreOf(const Selectable& s) {
  const RectTransform* rt = s.rectTransform();
  return rt ? rt->WorldRect().center() : Vector2{};
}

bool Contains(const std::vector<Selectable*>& order, const Selectable* s) {
  return s && std::find(order.begin(), order.end(), s) != order.end();
}

// Up or right means forward, and a reversed direction flips the sign: on a TopToBottom slider Up
// lowers the value. A range of 0 to 10 moves by 0.5 a key, or by 1 with whole numbers. Arrows
// across the slider's axis return false, which leaves them free to scroll.
bool StepSlider(Slider& slider, KeyCode key) {
  const bool vertical = slider.direction == Slider::Direction::BottomToTop ||
                        slider.direction == Slider::Direction::TopToBottom;
  const bool reversed = slider.direction == Slider::Direction::RightToLeft ||
                        slider.direction == Slider::Direction::TopToBottom;
  int sign = 0;
  if (key == (vertical ? KeyCode::UpArrow : KeyCode::RightArrow)) sign = 1;
  if (key == (vertical ? KeyCode::DownArrow : KeyCode::LeftArrow)) sign = -1;
  if (sign == 0) return false;
  if (reversed) sign = -sign;
  const float range = slider.maxValue() - slider.minValue();
  const float step = slider.wholeNumbers() ? 1.0f : range / 20.0f;
  slider.value(slider.value() + static_cast<float>(sign) * step);
  return true;
}

bool IsScrollKey(KeyCode key) {
  switch (key) {
    case KeyCode::UpArrow:
    case KeyCode::DownArrow:
    case KeyCode::PageUp:
    case KeyCode::PageDown:
    case KeyCode::Home:
    case KeyCode::End:
      return true;
    default:
      return false;
  }
}

// The scroll view the keys move: the focused control's, else the one under the pointer, else the
// first that can move on the focus's layer.
ScrollRect* KeyScrollView(Selectable* selected, const std::vector<Selectable*>& order) {
  if (selected && Contains(order, selected))
    if (ScrollRect* view = ScrollRect::Around(selected->gameObject()); view && view->CanScroll()) return view;
  if (ScrollRect* view = ScrollRect::At(Input::mousePosition())) return view;
  for (Selectable* s : order)
    if (ScrollRect* view = ScrollRect::Around(s->gameObject()); view && view->CanScroll()) return view;
  return nullptr;
}

}  // namespace

GameObject* EventSystem::Raycast(Vector2 point) {
  std::vector<UiBehaviour*> ordered = UiBehaviour::AllInDrawOrder();
  // Last drawn is on top, so the list is walked from its end and the first hit wins.
  for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
    UiBehaviour* element = *it;
    if (!element->IsShown() || !CatchesClicks(element)) continue;
    const RectTransform* rt = element->rectTransform();
    if (!rt || !rt->WorldRect().Contains(point)) continue;
    // A part scrolled out of its view still has a rectangle there, but must not be hit.
    if (std::optional<Rect> clip = ScrollRect::ClipOf(element->gameObject()); clip && !clip->Contains(point))
      continue;
    return element->gameObject();
  }
  return nullptr;
}

Selectable* EventSystem::ControlAt(Vector2 point) {
  GameObject* hit = Raycast(point);
  if (!hit) return nullptr;
  // Climbs from the hit to the nearest object with an enabled control, so a press on a label
  // reaches the button around it. If that control is not interactable the result is null; the
  // climb does not go on to an outer control.
  for (GameObject* o = hit; o; o = o->parent()) {
    for (Selectable* s : o->GetComponents<Selectable>())
      if (s->enabled()) return s->IsInteractable() ? s : nullptr;
  }
  return nullptr;
}

bool EventSystem::PointerDown(Vector2 point) {
  RoutingState& s = State();
  // The "more" marks of a scroll view lie over its content: they move it a page.
  ScrollRect* view = ScrollRect::At(point);
  // Handled before any control is looked up, so a press on a mark never reaches the content
  // beneath it.
  if (int mark = view ? view->MarkAt(point) : 0) {
    if (s.focused) SetFocus(nullptr);
    s.focusVisible = false;
    view->Key(mark > 0 ? KeyCode::PageDown : KeyCode::PageUp);
    return true;
  }
  Selectable* target = ControlAt(point);
  // A press anywhere but on the focused field ends its edit.
  if (s.focused && target != s.focused) SetFocus(nullptr);
  s.focusVisible = false;
  s.dragging = false;
  // A slider needs the pointer movement for itself, so a press on one does not arm a scroll drag.
  s.dragView = dynamic_cast<Slider*>(target) ? nullptr : view;
  s.dragStart = point;
  s.dragStartOffset = s.dragView ? s.dragView->offset() : 0.0f;
  // False means no control was hit, yet the drag stays armed: a view can be dragged by its empty
  // area.
  if (!target) return false;
  // Recorded before the control is told, so its handler already sees the new state.
  s.pressed = target;
  s.selected = target;
  target->PointerDown(point);
  return true;
}

void EventSystem::PointerMove(Vector2 point) {
  RoutingState& s = State();
  // Only vertical travel counts, and small movements stay below the threshold so that an unsteady
  // press can still click.
  if (s.dragView && !s.dragging && std::fabs(point.y - s.dragStart.y) > DRAG_THRESHOLD) {
    // The press becomes a drag: what it landed on is let go without a click.
    s.dragging = true;
    if (Selectable* let = s.pressed) {
      // Cleared first, so that PointerUp below will not deliver a second release.
      s.pressed = nullptr;
      let->PointerUp(point, false);
    }
  }
  // Worked out from the start of the drag, not step by step, so no error builds up: offset 100 at
  // y 300 becomes 60 at y 340.
  if (s.dragging && s.dragView) s.dragView->SetOffset(s.dragStartOffset - (point.y - s.dragStart.y));
  // While dragging nothing is hovered, so content sliding under the pointer does not light up.
  Selectable* over = s.dragging ? nullptr : ControlAt(point);
  if (over != s.hovered) {
    if (s.hovered) s.hovered->PointerExit();
    s.hovered = over;
    if (over) over->PointerEnter();
  }
  if (s.pressed) s.pressed->PointerDrag(point);
}

void EventSystem::PointerUp(Vector2 point) {
  RoutingState& s = State();
  // The state is reset before the control hears of the release, because its click handler may call
  // back into this class.
  s.dragView = nullptr;
  s.dragging = false;
  Selectable* target = s.pressed;
  s.pressed = nullptr;
  if (!target) return;
  // It is a click only if the release lands on the control that was pressed; sliding off cancels
  // it.
  target->PointerUp(point, ControlAt(point) == target);
}

Selectable* EventSystem::pressed() { return State().pressed; }

bool EventSystem::Wheel(Vector2 point, float notches) {
  ScrollRect* view = ScrollRect::At(point);
  if (!view || notches == 0.0f) return false;
  // The sign is turned round: positive notches lower the offset.
  view->ScrollBy(-notches * ScrollRect::WHEEL_STEP);
  return true;
}

bool EventSystem::TypeText(std::string_view text) {
  InputField* field = State().focused;
  return field && field->Insert(text);
}

// Returns whether the key was used. A focused field is asked first and keeps the other keys from
// acting on controls or scroll views.
bool EventSystem::KeyDown(KeyCode key, bool shift) {
  RoutingState& s = State();
  if (InputField* field = s.focused) {
    switch (key) {
      case KeyCode::Backspace:
        field->Backspace();
        return true;
      case KeyCode::Return:
        // Focus ends first, so onEndEdit runs before onSubmit.
        SetFocus(nullptr);
        field->onSubmit.Invoke(field->text());
        return true;
      // Escape here only ends the edit; it takes a second press to reach the cancel button.
      case KeyCode::Escape:
        SetFocus(nullptr);
        return true;
      case KeyCode::Tab:
        FocusNext(shift);
        return true;
      default:
        return false;
    }
  }
  if (key == KeyCode::Tab) {
    FocusNext(shift);
    return true;
  }
  const std::vector<Selectable*> order = FocusOrder();
  // The selection may since have been covered, hidden or disabled. It then stays stored but the
  // keys do not act on it.
  Selectable* current = Contains(order, s.selected) ? s.selected : nullptr;
  switch (key) {
    case KeyCode::Return:
    case KeyCode::Space:
      if (!current) return false;
      s.focusVisible = true;
      // The result is not checked: on a slider, Return and Space do nothing but still count as
      // used.
      Activate(current);
      return true;
    case KeyCode::Escape: {
      Selectable* cancel = CancelControl();
      if (!cancel) return false;
      Activate(cancel);
      return true;
    }
    default:
      break;
  }
  // With no current control the cast gives null, and the key falls through to scrolling.
  if (auto* slider = dynamic_cast<Slider*>(current); slider && StepSlider(*slider, key)) {
    s.focusVisible = true;
    return true;
  }
  if (!IsScrollKey(key)) return false;
  ScrollRect* view = KeyScrollView(current, order);
  return view && view->Key(key);
}

InputField* EventSystem::focused() { return State().focused; }

// Asking for the current focus again does nothing, so onEndEdit does not fire twice. A field that
// is not interactable is refused and the old focus stays.
void EventSystem::SetFocus(InputField* field) {
  RoutingState& s = State();
  if (field == s.focused) return;
  if (field && !field->IsInteractable()) return;
  InputField* previous = s.focused;
  s.focused = field;
  if (field) s.selected = field;
  // Runs last, when the new focus is already in place, so a handler may read or change it.
  if (previous) previous->onEndEdit.Invoke(previous->text());
}

// Unlike SetFocus(nullptr), this ends the edit without invoking onEndEdit.
void EventSystem::ClearFocusSilently() { State().focused = nullptr; }

Selectable* EventSystem::selected() { return State().selected; }

bool EventSystem::focusVisible() {
  RoutingState& s = State();
  return s.focusVisible && s.selected && s.selected->IsInteractable();
}

// Null clears the selection and its visible mark, while a control that cannot be used leaves
// everything as it was.
void EventSystem::Select(Selectable* control, bool visible) {
  RoutingState& s = State();
  if (control && !control->IsInteractable()) return;
  auto* field = dynamic_cast<InputField*>(control);
  // Ends the edit of another field; one that is already focused and selected again keeps its edit.
  if (s.focused && s.focused != field) SetFocus(nullptr);
  s.selected = control;
  s.focusVisible = visible && control;
  if (!control) return;
  if (field) SetFocus(field);
  // FocusOrder also lists controls scrolled off the canvas, so the view has to bring the chosen
  // one into sight.
  if (ScrollRect* view = ScrollRect::Around(control->gameObject()->parent()))
    if (const RectTransform* rt = control->rectTransform()) view->ScrollIntoView(rt->WorldRect());
}

// Wraps at both ends. In the order A, B, C, forwards from C gives A and backwards from A gives C.
// A selection outside the order starts at the first or the last.
void EventSystem::FocusNext(bool backwards) {
  const std::vector<Selectable*> order = FocusOrder();
  if (order.empty()) return;
  auto it = std::find(order.begin(), order.end(), State().selected);
  Selectable* next = nullptr;
  if (it == order.end())
    next = backwards ? order.back() : order.front();
  else if (backwards)
    next = it == order.begin() ? order.back() : *(it - 1);
  else
    next = it + 1 == order.end() ? order.front() : *(it + 1);
  Select(next, true);
}

// Lists usable controls in draw order, starting at the topmost element that covers the canvas.
// That element is included, so it stays reachable if it is a control itself, and what was drawn
// before it is left out.
std::vector<Selectable*> EventSystem::FocusOrder() {
  const std::vector<UiBehaviour*> ordered = UiBehaviour::AllInDrawOrder();
  std::size_t first = 0;
  // Tests before decrementing, as an unsigned index cannot fall below zero. If nothing covers the
  // canvas, first stays 0 and the whole list is used.
  for (std::size_t i = ordered.size(); i-- > 0;)
    if (CoversCanvas(ordered[i])) {
      first = i;
      break;
    }
  const Rect canvas{0, 0, REFERENCE_WIDTH, REFERENCE_HEIGHT};
  std::vector<Selectable*> order;
  for (std::size_t i = first; i < ordered.size(); ++i) {
    auto* control = dynamic_cast<Selectable*>(ordered[i]);
    if (!control || !control->IsInteractable()) continue;
    GameObject* o = control->gameObject();
    // One control per object, the same one ControlAt would pick.
    if (FirstControlOf(o) != control) continue;
    const RectTransform* rt = control->rectTransform();
    if (!rt) continue;
    const Rect r = rt->WorldRect();
    if (r.width <= 0 || r.height <= 0) continue;
    // Off the canvas it cannot be seen, unless a scroll view brings it in.
    const bool onCanvas = r.x < canvas.xMax() && r.xMax() > 0 && r.y < canvas.yMax() && r.yMax() > 0;
    if (!onCanvas && !ScrollRect::Around(o->parent())) continue;
    order.push_back(control);
  }
  return order;
}

// Searches from the end of the order, so of several cancel buttons the one drawn last is pressed.
Selectable* EventSystem::CancelControl() {
  const std::vector<Selectable*> order = FocusOrder();
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if (auto* button = dynamic_cast<Button*>(*it); button && button->cancel) return button;
  return nullptr;
}

// Acts as a click at the control's centre without going through the pointer routing, so pressed
// and any drag are left alone. A field starts its edit instead, and a slider is refused because a
// press could move its value.
bool EventSystem::Activate(Selectable* control) {
  if (!control || !control->IsInteractable()) return false;
  if (auto* field = dynamic_cast<InputField*>(control)) {
    field->ActivateInputField();
    return true;
  }
  if (dynamic_cast<Slider*>(control)) return false;
  const Vector2 at = CentreOf(*control);
  control->PointerDown(at);
  control->PointerUp(at, true);
  return true;
}

// Forgets everything at once without telling the controls: no PointerExit, PointerUp or onEndEdit
// runs.
void EventSystem::Reset() { State() = RoutingState{}; }

// Compares addresses only and calls nothing on the element, so it need not be intact. If a dragged
// view is dropped here, PointerMove stops scrolling because it tests dragView along with dragging.
void EventSystem::Forget(const void* element) {
  RoutingState& s = State();
  if (s.pressed == element) s.pressed = nullptr;
  if (s.hovered == element) s.hovered = nullptr;
  if (s.focused == element) s.focused = nullptr;
  if (s.selected == element) s.selected = nullptr;
  if (s.dragView == element) s.dragView = nullptr;
}

}  // namespace engine
