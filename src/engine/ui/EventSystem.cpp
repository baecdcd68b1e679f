#include "engine/ui/EventSystem.h"

#include <algorithm>
#include <vector>

#include "engine/GameObject.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Text.h"

namespace engine {

namespace {

struct RoutingState {
  Selectable* pressed = nullptr;
  Selectable* hovered = nullptr;
  InputField* focused = nullptr;
};

RoutingState& State() {
  static RoutingState state;
  if (state.pressed && !UiBehaviour::IsAlive(state.pressed)) state.pressed = nullptr;
  if (state.hovered && !UiBehaviour::IsAlive(state.hovered)) state.hovered = nullptr;
  if (state.focused && !UiBehaviour::IsAlive(state.focused)) state.focused = nullptr;
  return state;
}

bool CatchesClicks(const UiBehaviour* element) {
  if (dynamic_cast<const Selectable*>(element)) return true;
  if (auto* image = dynamic_cast<const Image*>(element)) return image->raycastTarget;
  if (auto* text = dynamic_cast<const Text*>(element)) return text->raycastTarget;
  return false;
}

}  // namespace

GameObject* EventSystem::Raycast(Vector2 point) {
  std::vector<UiBehaviour*> ordered = UiBehaviour::AllInDrawOrder();
  for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
    UiBehaviour* element = *it;
    if (!element->IsShown() || !CatchesClicks(element)) continue;
    const RectTransform* rt = element->rectTransform();
    if (rt && rt->WorldRect().Contains(point)) return element->gameObject();
  }
  return nullptr;
}

Selectable* EventSystem::ControlAt(Vector2 point) {
  GameObject* hit = Raycast(point);
  if (!hit) return nullptr;
  for (GameObject* o = hit; o; o = o->parent()) {
    for (Selectable* s : o->GetComponents<Selectable>())
      if (s->enabled()) return s->IsInteractable() ? s : nullptr;
  }
  return nullptr;
}

bool EventSystem::PointerDown(Vector2 point) {
  RoutingState& s = State();
  Selectable* target = ControlAt(point);
  // A press anywhere but on the focused field ends its edit.
  if (s.focused && target != s.focused) SetFocus(nullptr);
  if (!target) return false;
  s.pressed = target;
  target->PointerDown(point);
  return true;
}

void EventSystem::PointerMove(Vector2 point) {
  RoutingState& s = State();
  Selectable* over = ControlAt(point);
  if (over != s.hovered) {
    if (s.hovered) s.hovered->PointerExit();
    s.hovered = over;
    if (over) over->PointerEnter();
  }
  if (s.pressed) s.pressed->PointerDrag(point);
}

void EventSystem::PointerUp(Vector2 point) {
  RoutingState& s = State();
  Selectable* target = s.pressed;
  s.pressed = nullptr;
  if (!target) return;
  target->PointerUp(point, ControlAt(point) == target);
}

Selectable* EventSystem::pressed() { return State().pressed; }

bool EventSystem::TypeText(std::string_view text) {
  InputField* field = State().focused;
  return field && field->Insert(text);
}

bool EventSystem::KeyDown(KeyCode key) {
  InputField* field = State().focused;
  if (!field) return false;
  switch (key) {
    case KeyCode::Backspace:
      field->Backspace();
      return true;
    case KeyCode::Return:
      SetFocus(nullptr);
      field->onSubmit.Invoke(field->text());
      return true;
    case KeyCode::Escape:
      SetFocus(nullptr);
      return true;
    case KeyCode::Tab:
      FocusNext();
      return true;
    default:
      return false;
  }
}

InputField* EventSystem::focused() { return State().focused; }

void EventSystem::SetFocus(InputField* field) {
  RoutingState& s = State();
  if (field == s.focused) return;
  if (field && !field->IsInteractable()) return;
  InputField* previous = s.focused;
  s.focused = field;
  if (previous) previous->onEndEdit.Invoke(previous->text());
}

void EventSystem::FocusNext() {
  std::vector<InputField*> fields;
  for (UiBehaviour* element : UiBehaviour::AllInDrawOrder())
    if (auto* f = dynamic_cast<InputField*>(element); f && f->IsInteractable()) fields.push_back(f);
  if (fields.empty()) return;
  auto it = std::find(fields.begin(), fields.end(), State().focused);
  InputField* next = (it == fields.end() || it + 1 == fields.end()) ? fields.front() : *(it + 1);
  SetFocus(next);
}

void EventSystem::ClearFocusSilently() { State().focused = nullptr; }

void EventSystem::Reset() { State() = RoutingState{}; }

void EventSystem::Forget(const void* element) {
  RoutingState& s = State();
  if (s.pressed == element) s.pressed = nullptr;
  if (s.hovered == element) s.hovered = nullptr;
  if (s.focused == element) s.focused = nullptr;
}

}  // namespace engine
