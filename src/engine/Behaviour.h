#pragma once
// Components live on a GameObject, which owns them. Behaviours receive the frame's lifetime calls
// from the engine on the main thread, run routines, and answer named messages. Construct them
// only through GameObject::AddComponent; gameObject() is set from Awake on, not in constructors.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/Routine.h"

namespace engine {

class GameObject;
struct Transform;
namespace detail {
struct EngineState;
}

class Component {
 public:
  Component() = default;
  virtual ~Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  GameObject* gameObject() const { return gameObject_; }
  Transform& transform() const;
  const std::string& name() const;

 private:
  friend class GameObject;
  friend class Engine;
  friend struct detail::EngineState;
  GameObject* gameObject_ = nullptr;
};

class Behaviour : public Component {
 public:
  ~Behaviour() override;

  // Lifetime calls. Awake once, when the object is first active; OnEnable each time the behaviour
  // becomes enabled on an active object; Start once, before its first Update; OnDisable on the
  // reverse; OnDestroy once, when the object or the behaviour is destroyed.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void FixedUpdate() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}

  bool enabled() const { return enabled_; }
  void enabled(bool value);
  bool isActiveAndEnabled() const;

  // Runs the routine at once up to its first wait. Refused (nullptr, with a warning) when the
  // object is inactive. Deactivating or destroying the object ends its routines; disabling only
  // the behaviour does not.
  Coroutine* StartCoroutine(Routine routine);
  // Starts a routine made by `make()`, keeping the callable (and its captures) alive meanwhile.
  template <class F>
  requires std::is_invocable_r_v<Routine, F&> Coroutine* StartCoroutine(F&& make) {
    auto holder = std::make_shared<std::decay_t<F>>(std::forward<F>(make));
    return StartCoroutineKeeping((*holder)(), holder);
  }
  // Routines this behaviour keeps records of, running or recently finished (diagnostics).
  std::size_t coroutineRecordCount() const { return coroutines_.size(); }
  // Ends one routine; a finished or null routine is ignored.
  void StopCoroutine(Coroutine* routine);
  void StopAllCoroutines();

  // The named method that SendMessage reaches on this behaviour. Registering a name again replaces
  // the handler.
  void RegisterMessage(std::string method, std::function<void(const std::string&)> handler);
  bool HasMessage(std::string_view method) const;
  // Calls the named handler; false when this behaviour has none by that name.
  bool ReceiveMessage(std::string_view method, const std::string& text);

 private:
  friend class GameObject;
  friend class Engine;
  friend struct detail::EngineState;
  Coroutine* StartCoroutineKeeping(Routine routine, std::shared_ptr<void> keepAlive);
  void PruneFinishedRoutines();
  static constexpr std::size_t MAX_ROUTINE_RECORDS = 512;
  static constexpr std::size_t KEPT_FINISHED_RECORDS = 256;

  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enableCalled_ = false;  // OnEnable delivered and OnDisable not yet
  bool destroyed_ = false;     // OnDestroy delivered or pending removal
  bool destroyPending_ = false;
  std::size_t slot_ = 0;  // index in the engine's behaviour list
  std::vector<std::shared_ptr<Coroutine>> coroutines_;
  std::vector<std::pair<std::string, std::function<void(const std::string&)>>> messages_;
};

}  // namespace engine
