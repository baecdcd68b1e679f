/*
 * Keeps the object tree and decides when components receive their lifetime callbacks. The engine's
 * state owns the objects through shared pointers, while parent and child links are plain pointers
 * that must be updated on both sides together. Whether an object is active in the hierarchy is
 * cached per object and pushed down the tree on changes; scene and world placement are worked out
 * by walking up the parents on each call. Destruction is only queued here, and the engine carries
 * it out later.
 */
#include "engine/GameObject.h"

#include <algorithm>

#include "engine/Log.h"
#include "engine/SceneManager.h"
#include "engine/detail/EngineState.h"

namespace engine {

using detail::CurrentState;
using detail::EngineState;

GameObject::GameObject(std::string objectName) : name(std::move(objectName)) {}

GameObject::~GameObject() = default;

GameObject* GameObject::Create(std::string name, GameObject* parent) {
  EngineState* state = CurrentState();
  if (!state) {
    Log::Error("GameObject::Create(\"" + name + "\"): no engine is running");
    return nullptr;
  }
  // A parent that no longer exists is dropped, and the new object becomes a root.
  if (parent && !IsValid(parent)) parent = nullptr;
  // The constructor is private, which rules out make_shared.
  std::shared_ptr<GameObject> object(new GameObject(std::move(name)));
  GameObject* raw = object.get();
  // A scene being built takes precedence over the active one. A child stores a handle too, but
  // sceneHandle() reads the one of its root.
  raw->sceneHandle_ = state->buildingScene ? state->buildingScene : state->activeScene;
  state->objects.push_back(std::move(object));
  state->live.insert(raw);
  if (parent) {
    raw->parent_ = parent;
    parent->children_.push_back(raw);
    // Under an inactive parent the object starts inactive, so Attach holds back Awake.
    raw->activeInHierarchy_ = parent->activeInHierarchy_;
  }
  return raw;
}

// Stores the component and its back pointer before any callback, so Awake can already find it and
// its object. On an inactive object it only registers the behaviour; Awake and OnEnable follow
// when RefreshActiveInHierarchy turns the object active.
void GameObject::Attach(std::unique_ptr<Component> component) {
  component->gameObject_ = this;
  Component* raw = component.get();
  components_.push_back(std::move(component));
  auto* behaviour = dynamic_cast<Behaviour*>(raw);
  EngineState* state = CurrentState();
  if (!behaviour || !state) return;
  behaviour->slot_ = state->behaviours.size();
  state->behaviours.push_back(behaviour);
  if (!activeInHierarchy_) return;
  state->AwakeBehaviour(*behaviour);
  // Everything is checked again because Awake may have disabled the behaviour or deactivated the
  // object.
  if (behaviour->enabled_ && !behaviour->destroyed_ && activeInHierarchy_) state->EnableBehaviour(*behaviour);
}

void GameObject::SetActive(bool value) {
  if (activeSelf_ == value) return;
  activeSelf_ = value;
  RefreshActiveInHierarchy(parent_ ? parent_->activeInHierarchy_ : true);
}

void GameObject::RefreshActiveInHierarchy(bool parentActive) {
  bool now = parentActive && activeSelf_;
  // No change here means none below either, so the walk stops. Deactivating the parent of an
  // object that is itself switched off causes no callbacks in that branch.
  if (now == activeInHierarchy_) return;
  activeInHierarchy_ = now;
  EngineState* state = CurrentState();
  if (state) {
    // Index loop: a lifetime call may add components.
    for (std::size_t i = 0; i < components_.size(); ++i) {
      auto* b = dynamic_cast<Behaviour*>(components_[i].get());
      if (!b || b->destroyed_) continue;
      if (now) {
        // A callback may have switched the object off again. That nested call has already disabled
        // the behaviours, so enabling the rest would be wrong.
        if (!activeInHierarchy_) break;
        state->AwakeBehaviour(*b);
        if (b->enabled_ && activeInHierarchy_) state->EnableBehaviour(*b);
      } else {
        state->DisableBehaviour(*b);
        // Deactivation ends the routines for good; activating the object again does not resume
        // them.
        b->StopAllCoroutines();
      }
    }
  }
  // Works on a copy because callbacks may change the child list. Children that moved elsewhere are
  // skipped, and the rest get the current flag, which a callback may have changed since now was
  // computed.
  std::vector<GameObject*> kids = children_;
  for (GameObject* child : kids)
    if (child->parent_ == this) child->RefreshActiveInHierarchy(activeInHierarchy_);
}

void GameObject::SetParent(GameObject* newParent) {
  if (newParent == parent_) return;
  if (newParent && !IsValid(newParent)) return;
  // Walks from the new parent to its root. Meeting this object on the way means the move would
  // close a loop, and the walks up the parents would never end.
  for (GameObject* p = newParent; p; p = p->parent_) {
    if (p == this) {
      Log::Error("SetParent: \"" + name + "\" cannot be placed under its own child \"" + newParent->name +
                 "\"");
      return;
    }
  }
  // Read before unlinking, while the walk to the old root still works. The object's own stored
  // handle may be out of date, so a new root is given this one to stay in the scene it was in.
  int scene = sceneHandle();
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  parent_ = newParent;
  if (newParent)
    newParent->children_.push_back(this);
  else
    sceneHandle_ = scene;
  RefreshActiveInHierarchy(newParent ? newParent->activeInHierarchy_ : true);
}

GameObject* GameObject::GetChild(int index) const {
  if (index < 0 || index >= childCount()) return nullptr;
  return children_[static_cast<std::size_t>(index)];
}

// Each part is matched against direct children only, so a single name does not search deeper
// levels. The first match is final: with two children called "Panel", "Panel/Title" looks only in
// the first. Inactive children count, "Panel/" finds Panel, and an empty path gives nullptr.
GameObject* GameObject::FindChild(std::string_view path) const {
  const GameObject* current = this;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    const GameObject* next = nullptr;
    for (const GameObject* child : current->children_) {
      if (child->name == part) {
        next = child;
        break;
      }
    }
    if (!next) return nullptr;
    current = next;
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return current == this ? nullptr : const_cast<GameObject*>(current);
}

GameObject* GameObject::root() {
  GameObject* o = this;
  while (o->parent_) o = o->parent_;
  return o;
}

// An index far beyond any real list, which SetSiblingIndex turns into the last place.
void GameObject::SetAsLastSibling() { SetSiblingIndex(static_cast<int>(1u << 30)); }
void GameObject::SetAsFirstSibling() { SetSiblingIndex(0); }

void GameObject::SetSiblingIndex(int index) {
  if (!parent_) {
    // Root objects keep their order in the engine's list (the order Find and drawing use).
    EngineState* state = CurrentState();
    if (!state) return;
    auto& all = state->objects;
    auto it = std::find_if(all.begin(), all.end(), [&](const auto& o) { return o.get() == this; });
    if (it == all.end()) return;
    // Holds the object while its entry is erased; otherwise the erase could free it.
    std::shared_ptr<GameObject> self = std::move(*it);
    all.erase(it);
    std::vector<std::size_t> rootSlots;
    // Positions count only roots of the same scene, though the list also holds children and other
    // scenes. Moving root C to index 1 in [A, a1, B, C], where a1 is a child of A, leaves roots at
    // 0 and 2 and gives [A, a1, C, B]. An index past the last root puts it at the end of the whole
    // list.
    for (std::size_t i = 0; i < all.size(); ++i)
      if (!all[i]->parent_ && all[i]->sceneHandle_ == sceneHandle_) rootSlots.push_back(i);
    std::size_t target = all.size();
    if (index < 0) index = 0;
    if (static_cast<std::size_t>(index) < rootSlots.size())
      target = rootSlots[static_cast<std::size_t>(index)];
    all.insert(all.begin() + static_cast<std::ptrdiff_t>(target), std::move(self));
    return;
  }
  auto& siblings = parent_->children_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  // The index counts the siblings without this object: moving X to 1 in [X, Y, Z] gives [Y, X, Z].
  // Values out of range go to the nearest end.
  std::size_t at = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(index, 0)), 0, siblings.size());
  siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(at), this);
}

int GameObject::GetSiblingIndex() const {
  if (parent_) {
    const auto& siblings = parent_->children_;
    return static_cast<int>(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
  }
  EngineState* state = CurrentState();
  if (!state) return 0;
  int index = 0;
  for (const auto& o : state->objects) {
    if (o.get() == this) return index;
    if (!o->parent_ && o->sceneHandle_ == sceneHandle_) ++index;
  }
  return 0;
}

// Scales the local position, rotates it, then adds the parent's position. Under an unrotated
// parent at (10, 0, 0) with scale 2, a local (1, 0, 0) lands at (12, 0, 0). Nothing is cached, so
// deep trees make this costly.
Vector3 GameObject::worldPosition() const {
  if (!parent_) return transform.position;
  Vector3 scaled = Vector3::Scale(parent_->worldScale(), transform.position);
  return parent_->worldPosition() + parent_->worldRotation() * scaled;
}

Quaternion GameObject::worldRotation() const {
  return parent_ ? parent_->worldRotation() * transform.rotation : transform.rotation;
}

// Multiplied axis by axis, without regard to the rotations in between.
Vector3 GameObject::worldScale() const {
  return parent_ ? Vector3::Scale(parent_->worldScale(), transform.localScale) : transform.localScale;
}

// Scans all objects. One already queued for destruction is still found until it is removed.
GameObject* GameObject::Find(std::string_view name) {
  EngineState* state = CurrentState();
  if (!state) return nullptr;
  for (const auto& o : state->objects)
    if (o->activeInHierarchy_ && o->name == name) return o.get();
  return nullptr;
}

GameObject* GameObject::FindWithTag(std::string_view tag) {
  EngineState* state = CurrentState();
  if (!state) return nullptr;
  for (const auto& o : state->objects)
    if (o->activeInHierarchy_ && o->tag == tag) return o.get();
  return nullptr;
}

std::vector<GameObject*> GameObject::FindGameObjectsWithTag(std::string_view tag) {
  std::vector<GameObject*> found;
  EngineState* state = CurrentState();
  if (!state) return found;
  for (const auto& o : state->objects)
    if (o->activeInHierarchy_ && o->tag == tag) found.push_back(o.get());
  return found;
}

void GameObject::Destroy(GameObject* object) {
  EngineState* state = CurrentState();
  if (!state || !object || !IsValid(object) || object->destroyPending_) return;
  // Marks the object so a second call does not queue it twice.
  object->destroyPending_ = true;
  state->destroyQueue.push_back(object);
}

void GameObject::Destroy(Component* component) {
  EngineState* state = CurrentState();
  if (!state || !component || !component->gameObject_) return;
  if (auto* b = dynamic_cast<Behaviour*>(component)) {
    if (b->destroyPending_) return;
    b->destroyPending_ = true;
  }
  state->componentDestroyQueue.push_back(component);
}

void GameObject::DontDestroyOnLoad(GameObject* object) {
  if (!object || !IsValid(object)) return;
  if (object->parent_) {
    Log::Warning("DontDestroyOnLoad only works for root objects; \"" + object->name + "\" has a parent");
    return;
  }
  // Setting the root's handle is enough, since descendants look theirs up through the root.
  object->sceneHandle_ = detail::DONT_DESTROY_ON_LOAD_SCENE;
}

// Looks the address up without reading through it, so it can be asked about an object that is
// already freed.
bool GameObject::IsValid(const GameObject* object) {
  EngineState* state = CurrentState();
  return state && object && state->live.count(object) > 0;
}

// Disabled behaviours receive messages too; only destroyed ones are passed over. A receiver that
// throws still counts as having received the message, and the others get their turn.
bool GameObject::SendMessage(std::string_view method, const std::string& text) {
  bool received = false;
  for (std::size_t i = 0; i < components_.size(); ++i) {
    auto* b = dynamic_cast<Behaviour*>(components_[i].get());
    if (!b || b->destroyed_ || !b->HasMessage(method)) continue;
    received = true;
    try {
      b->ReceiveMessage(method, text);
    } catch (const std::exception& e) {
      Log::Error("SendMessage " + std::string(method) + " on \"" + name + "\" failed: " + e.what());
    }
  }
  if (!received) Log::Warning("SendMessage " + std::string(method) + " has no receiver on \"" + name + "\"");
  return received;
}

int GameObject::sceneHandle() const {
  const GameObject* o = this;
  while (o->parent_) o = o->parent_;
  return o->sceneHandle_;
}

Scene GameObject::scene() const {
  int handle = sceneHandle();
  Scene s;
  s.handle = handle;
  // This handle is given a fixed name without a lookup. For any other handle without a scene
  // record, the name keeps its default.
  if (handle == detail::DONT_DESTROY_ON_LOAD_SCENE) {
    s.name = detail::DONT_DESTROY_ON_LOAD_NAME;
  } else if (EngineState* state = CurrentState()) {
    if (const auto* record = state->FindScene(handle)) s.name = record->name;
  }
  return s;
}

}  // namespace engine
