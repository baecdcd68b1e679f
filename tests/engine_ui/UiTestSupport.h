#pragma once
// Small builders for UI tests: an object with an element rectangle and one component.

#include <ostream>
#include <string>

#include "engine/GameObject.h"
#include "engine/ui/RectTransform.h"

namespace engine {
inline void PrintTo(const Rect& r, std::ostream* os) {
  *os << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}
}  // namespace engine

namespace engine::testing {

template <class T>
T* MakeElement(const std::string& name, Rect rect, GameObject* parent = nullptr) {
  GameObject* o = GameObject::Create(name, parent);
  o->AddComponent<RectTransform>()->rect = rect;
  return o->template AddComponent<T>();
}

inline RectTransform* MakeRect(const std::string& name, Rect rect, GameObject* parent = nullptr) {
  GameObject* o = GameObject::Create(name, parent);
  auto* rt = o->AddComponent<RectTransform>();
  rt->rect = rect;
  return rt;
}

}  // namespace engine::testing
