/*
 * Turns the nested rectangles of UI elements into canvas coordinates and puts the elements into
 * drawing order. Layout is resolved from the outermost element inwards without scale; scales are
 * applied afterwards, from the object outwards. Each UiBehaviour enters a shared registry on
 * construction and leaves it on destruction, and the ordered list is built afresh from that
 * registry on each call.
 */
#include "engine/ui/RectTransform.h"

#include <algorithm>
#include <tuple>

#include "engine/GameObject.h"
#include "engine/SceneManager.h"
#include "engine/ui/EventSystem.h"

namespace engine {

namespace {

// Built on the first call, so it exists before the first element registers, whatever the order of
// static initialisation.
std::vector<UiBehaviour*>& Registry() {
  static std::vector<UiBehaviour*> all;
  return all;
}

// The min and abs keep width and height positive when a negative scale swaps the edges.
Rect ScaleAbout(const Rect& r, Vector2 centre, float sx, float sy) {
  float x0 = centre.x + (r.x - centre.x) * sx;
  float x1 = centre.x + (r.xMax() - centre.x) * sx;
  float y0 = centre.y + (r.y - centre.y) * sy;
  float y1 = centre.y + (r.yMax() - centre.y) * sy;
  return {std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0)};
}

// Objects without a RectTransform are passed over, so plain grouping objects do not affect the
// layout.
const GameObject* ParentElementObject(const GameObject* object) {
  for (const GameObject* p = object->parent(); p; p = p->parent())
    if (p->GetComponent<RectTransform>()) return p;
  return nullptr;
}

struct DrawKey {
  int sortingOrder;
  int sceneRank;
  std::vector<int> path;
  // Paths compare index by index from the root, and a shorter path comes before its extensions:
  // {2} sorts before {2, 0}, which puts parents before children.
  bool operator<(const DrawKey& o) const {
    return std::tie(sortingOrder, sceneRank, path) < std::tie(o.sortingOrder, o.sceneRank, o.path);
  }
};

DrawKey KeyOf(const GameObject* object) {
  // Objects kept across scene changes (the transition overlay, dialogs) come after every scene.
  DrawKey key{0, SceneManager::sceneCount(), {}};
  if (const Canvas* canvas = object->GetComponentInParent<Canvas>()) key.sortingOrder = canvas->sortingOrder;
  int handle = object->sceneHandle();
  for (int i = 0; i < SceneManager::sceneCount(); ++i)
    if (SceneManager::GetSceneAt(i).handle == handle) key.sceneRank = i;
  // Collected from the object up to its root, hence the reversal below.
  for (const GameObject* o = object; o; o = o->parent()) key.path.push_back(o->GetSiblingIndex());
  std::reverse(key.path.begin(), key.path.end());
  return key;
}

}  // namespace

Rect RectTransform::LayoutRect() const {
  const GameObject* object = gameObject();
  const GameObject* parentObject = object ? ParentElementObject(object) : nullptr;
  Rect parent = parentObject ? parentObject->GetComponent<RectTransform>()->LayoutRect()
                             : Rect{0, 0, REFERENCE_WIDTH, REFERENCE_HEIGHT};
  // An inset over half the parent's size gives size 0, not a negative one: width 100 with inset 60
  // becomes 0.
  if (fillParent)
    return {parent.x + inset, parent.y + inset, std::max(0.0f, parent.width - 2 * inset),
            std::max(0.0f, parent.height - 2 * inset)};
  return {parent.x + rect.x, parent.y + rect.y, rect.width, rect.height};
}

Rect RectTransform::WorldRect() const {
  Rect r = LayoutRect();
  for (const GameObject* o = gameObject(); o; o = o->parent()) {
    Vector3 s = o->transform.localScale;
    if (s.x == 1.0f && s.y == 1.0f) continue;
    const RectTransform* element = o->GetComponent<RectTransform>();
    if (!element) continue;
    // The pivot is the centre of that ancestor's unscaled rectangle, because the scales further
    // out have not been applied to r yet either.
    r = ScaleAbout(r, element->LayoutRect().center(), s.x, s.y);
  }
  return r;
}

RectTransform* RectTransform::Of(const GameObject* object) {
  return object ? object->GetComponent<RectTransform>() : nullptr;
}

UiBehaviour::UiBehaviour() { Registry().push_back(this); }

// Both the registry and EventSystem hold raw pointers, so the element must leave both before its
// memory goes.
UiBehaviour::~UiBehaviour() {
  std::erase(Registry(), this);
  EventSystem::Forget(this);
}

void UiBehaviour::Awake() {
  if (!gameObject()->GetComponent<RectTransform>()) gameObject()->AddComponent<RectTransform>();
}

RectTransform* UiBehaviour::rectTransform() const { return RectTransform::Of(gameObject()); }

bool UiBehaviour::IsShown() const {
  return enabled() && gameObject() && gameObject()->activeInHierarchy() && !gameObject()->isDestroyPending();
}

const std::vector<UiBehaviour*>& UiBehaviour::All() { return Registry(); }

// Only compares addresses and does not read through the pointer, so it can be asked about an
// element that may already be gone.
bool UiBehaviour::IsAlive(const UiBehaviour* element) {
  const auto& all = Registry();
  return element && std::find(all.begin(), all.end(), element) != all.end();
}

std::vector<UiBehaviour*> UiBehaviour::AllInDrawOrder() {
  // Keys are computed once per element, since each one walks the hierarchy and the scenes;
  // comparing then touches only the keys. Elements not yet attached to an object are left out.
  std::vector<std::pair<DrawKey, UiBehaviour*>> keyed;
  keyed.reserve(Registry().size());
  for (UiBehaviour* b : Registry())
    if (b->gameObject()) keyed.emplace_back(KeyOf(b->gameObject()), b);
  // Elements on the same object have equal keys; the stable sort keeps them in the order they were
  // constructed.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<UiBehaviour*> out;
  out.reserve(keyed.size());
  for (auto& [key, b] : keyed) out.push_back(b);
  return out;
}

}  // namespace engine
