/*
 * Plays the user by calling the pointer and text functions of the controls. Given an object, a
 * call resolves it to its first enabled control, checks that it can respond, then hands it its
 * input, with presses and releases at its centre except on a slider. ClickAt instead sends a bare
 * point through EventSystem. Press and Release are separate so that time can pass between them, as
 * PressAndHold does.
 */
#include "engine/ui/UiDriver.h"

#include "engine/GameObject.h"
#include "engine/TestEngine.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Slider.h"

namespace engine {

namespace {

Vector2 CentreOf(const Selectable& s) {
  const RectTransform* rt = s.rectTransform();
  return rt ? rt->WorldRect().center() : Vector2{};
}

}  // namespace

Selectable* UiDriver::ControlOf(GameObject* object) {
  if (!object || !GameObject::IsValid(object)) return nullptr;
  for (Selectable* s : object->GetComponents<Selectable>())
    if (s->enabled()) return s;
  return nullptr;
}

bool UiDriver::Click(GameObject* object) {
  Selectable* s = ControlOf(object);
  if (!s || !s->IsInteractable()) return false;
  // The click below goes straight to the control, not through EventSystem, so focus held elsewhere
  // is dropped here before the handlers run.
  if (auto* field = dynamic_cast<InputField*>(s); !field && EventSystem::focused())
    EventSystem::SetFocus(nullptr);
  Vector2 at = CentreOf(*s);
  s->PointerDown(at);
  s->PointerUp(at, true);
  return true;
}

bool UiDriver::ClickAt(Vector2 point) {
  // Looked up before the press, whose handlers may move or hide what lies under the point.
  Selectable* target = EventSystem::ControlAt(point);
  bool took = EventSystem::PointerDown(point);
  EventSystem::PointerUp(point);
  return took && target;
}

bool UiDriver::Type(GameObject* object, std::string_view text, bool endEdit) {
  auto* field = dynamic_cast<InputField*>(ControlOf(object));
  if (!field || !field->IsInteractable()) return false;
  field->ActivateInputField();
  field->Insert(text);
  if (endEdit) field->DeactivateInputField();
  return true;
}

bool UiDriver::DragSlider(GameObject* object, float value) {
  auto* slider = dynamic_cast<Slider*>(ControlOf(object));
  if (!slider || !slider->IsInteractable()) return false;
  const RectTransform* rt = slider->rectTransform();
  Rect r = rt ? rt->WorldRect() : Rect{};
  float lo = slider->minValue(), hi = slider->maxValue();
  // The signed division also serves a reversed range: from 10 to 0, value 4 gives -6 / -10 = 0.6.
  float t = hi != lo ? Mathf::Clamp01((value - lo) / (hi - lo)) : 0.0f;
  Vector2 target = CentreOf(*slider);
  // Without an area no place on the track can be worked out, so the centre stays the target.
  if (r.width > 0 && r.height > 0) {
    switch (slider->direction) {
      case Slider::Direction::LeftToRight:
        target.x = r.x + t * r.width;
        break;
      case Slider::Direction::RightToLeft:
        target.x = r.xMax() - t * r.width;
        break;
      case Slider::Direction::BottomToTop:
        target.y = r.yMax() - t * r.height;
        break;
      case Slider::Direction::TopToBottom:
        target.y = r.y + t * r.height;
        break;
    }
  }
  slider->PointerDown(target);
  // The finger lands on a pixel; the value it means is the one asked for.
  if (slider->isPressed()) slider->value(value);
  slider->PointerUp(target, true);
  return true;
}

bool UiDriver::Press(GameObject* object) {
  Selectable* s = ControlOf(object);
  if (!s || !s->IsInteractable()) return false;
  s->PointerDown(CentreOf(*s));
  return true;
}

bool UiDriver::Release(GameObject* object) {
  Selectable* s = ControlOf(object);
  if (!s || !s->isPressed()) {
    // A control that became non-interactable while held still hears the release.
    if (s) s->PointerUp(CentreOf(*s), false);
    // Reports that no click happened, though onPointerUp may just have fired.
    return false;
  }
  s->PointerUp(CentreOf(*s), true);
  return true;
}

bool UiDriver::PressAndHold(GameObject* object, double seconds, TestEngine& engine, double frameSeconds) {
  if (!Press(object)) return false;
  // The control is still pressed as these frames start, so handlers that repeat while held get
  // their turns.
  engine.Advance(seconds, frameSeconds);
  Release(object);
  return true;
}

}  // namespace engine
