#pragma once
// An object in a scene: name, tag, active flag, place among its parent's children, transform, and
// the components it owns. The engine owns every object; a pointer stays valid until the object is
// destroyed at the end of the frame in which Destroy was called (IsValid tells). Main thread only.

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/Behaviour.h"
#include "engine/Math.h"

namespace engine {

struct Scene;
namespace detail {
struct EngineState;
}

// Position, rotation and scale relative to the parent (for a root object: in the world).
struct Transform {
  Vector3 position;
  Quaternion rotation;
  Vector3 localScale = Vector3::one();
};

class GameObject : public std::enable_shared_from_this<GameObject> {
 public:
  // Creates an active object in the active scene (or under `parent`, in the parent's scene).
  static GameObject* Create(std::string name, GameObject* parent = nullptr);

  std::string name;
  std::string tag = "Untagged";
  int layer = 0;
  Transform transform;

  void SetActive(bool value);
  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }

  GameObject* parent() const { return parent_; }
  // nullptr makes it a root object of its current scene. A parent inside its own subtree is refused.
  void SetParent(GameObject* newParent);
  const std::vector<GameObject*>& children() const { return children_; }
  int childCount() const { return static_cast<int>(children_.size()); }
  GameObject* GetChild(int index) const;
  // A descendant by name, or by a path of names separated by '/', like "Panel/Title".
  GameObject* FindChild(std::string_view path) const;
  GameObject* root();
  void SetAsLastSibling();
  void SetAsFirstSibling();
  void SetSiblingIndex(int index);
  int GetSiblingIndex() const;

  // World placement, composed through the parents.
  Vector3 worldPosition() const;
  Quaternion worldRotation() const;
  Vector3 worldScale() const;

  template <class T, class... A>
  T* AddComponent(A&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "components derive from engine::Component");
    auto component = std::make_unique<T>(std::forward<A>(args)...);
    T* raw = component.get();
    Attach(std::move(component));
    return raw;
  }
  template <class T>
  T* GetComponent() const {
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> found;
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) found.push_back(t);
    return found;
  }
  // This object first, then its descendants depth first; inactive ones only when asked.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy_) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (const GameObject* child : children_)
      if (auto* t = child->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> found;
    CollectInChildren<T>(found, includeInactive);
    return found;
  }
  template <class T>
  T* GetComponentInParent() const {
    for (const GameObject* o = this; o; o = o->parent_)
      if (auto* t = o->GetComponent<T>()) return t;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  // The first active object with that name, in creation order; nullptr if none.
  static GameObject* Find(std::string_view name);
  static GameObject* FindWithTag(std::string_view tag);
  static std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag);
  // Destroys the object and its subtree at the end of this frame. nullptr is ignored.
  static void Destroy(GameObject* object);
  // Removes one component at the end of this frame.
  static void Destroy(Component* component);
  // Keeps a root object (and its subtree) across scene changes.
  static void DontDestroyOnLoad(GameObject* object);
  // True while the object exists (not yet removed at the end of a frame). A bare pointer cannot
  // tell a removed object from a new one made at the same address later: to hold on to an object
  // across frames, keep weak() and check that instead.
  static bool IsValid(const GameObject* object);
  std::weak_ptr<GameObject> weak() { return weak_from_this(); }
  bool isDestroyPending() const { return destroyPending_; }

  // Delivers the text to the named method of every behaviour on this object, now. A method no
  // behaviour has is a warning in the log; returns whether some behaviour received it.
  bool SendMessage(std::string_view method, const std::string& text);

  int sceneHandle() const;
  Scene scene() const;

  ~GameObject();
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

 private:
  friend class Engine;
  friend class Behaviour;
  friend struct detail::EngineState;
  explicit GameObject(std::string objectName);

  void Attach(std::unique_ptr<Component> component);
  void RefreshActiveInHierarchy(bool parentActive);
  template <class T>
  void CollectInChildren(std::vector<T*>& found, bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_) return;
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) found.push_back(t);
    for (const GameObject* child : children_) child->CollectInChildren<T>(found, includeInactive);
  }

  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool destroyPending_ = false;
  int sceneHandle_ = 0;  // of a root object; children use their root's
  GameObject* parent_ = nullptr;
  std::vector<GameObject*> children_;
  std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace engine
