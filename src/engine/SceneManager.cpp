/*
 * Load and unload requests are checked at once but only queued; ProcessSceneOperations later runs
 * them in request order, destroying objects, running builders, telling listeners and completing
 * each request's AsyncOperation last. The queue, the loaded scenes, the builders and the listeners
 * live in the current EngineState, which the SceneManager calls look up first; without one they do
 * nothing or give an empty or failed result. A Scene handed out is a copy of a handle and a name,
 * so it can outlive the scene it stands for.
 */
#include "engine/SceneManager.h"

#include <algorithm>

#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/detail/EngineState.h"

namespace engine {

using detail::CurrentState;
using detail::EngineState;

namespace {

// Already completed when returned, so callers get no null pointer, and a callback added later runs
// at once with succeeded() false.
std::shared_ptr<AsyncOperation> Failed() {
  auto op = std::make_shared<AsyncOperation>();
  op->Complete(false);
  return op;
}

// Logs besides returning null; the plain queries and the listener removals use CurrentState
// instead and stay silent.
EngineState* StateOrError(const char* call) {
  EngineState* state = CurrentState();
  if (!state) Log::Error(std::string("SceneManager::") + call + ": no engine is running");
  return state;
}

Scene ToScene(const detail::SceneRecord& r) { return Scene{r.handle, r.name}; }

// Runs once the record has left `scenes`, so the Scene passed on tells which one went but no
// longer stands for a loaded one.
void NotifyUnloaded(const std::vector<std::pair<int, std::function<void(Scene)>>>& listeners,
                    const detail::SceneRecord& record) {
  // A copy: a listener may add or remove listeners.
  for (auto& [id, listener] : std::vector(listeners)) {
    // Caught per listener, so that one failure does not keep the later listeners from being told.
    try {
      listener(ToScene(record));
    } catch (const std::exception& e) {
      Log::Error("Scene-unloaded listener failed for \"" + record.name + "\": " + e.what());
    }
  }
}

}  // namespace

void AsyncOperation::OnCompleted(std::function<void(AsyncOperation&)> callback) {
  if (!callback) return;
  if (done_)
    callback(*this);
  else
    callbacks_.push_back(std::move(callback));
}

void AsyncOperation::Complete(bool succeeded) {
  // The first result stands; a second call changes nothing and runs no callback again.
  if (done_) return;
  done_ = true;
  succeeded_ = succeeded;
  // Both flags are set before this, so a callback that calls OnCompleted again is run at once
  // instead of growing the list being walked. Moving the list out also frees what the callbacks
  // captured when this call ends.
  auto callbacks = std::move(callbacks_);
  callbacks_.clear();
  for (auto& cb : callbacks) cb(*this);
}

// Goes by handle, not name: after a scene is unloaded and loaded again under the same name, an old
// Scene value still reads as not loaded.
bool Scene::isLoaded() const {
  EngineState* state = CurrentState();
  return state && state->FindScene(handle) != nullptr;
}

// Scans every object of the engine, so the cost grows with all scenes together. Handle 0 is the
// empty Scene and gives an empty list.
std::vector<GameObject*> Scene::GetRootGameObjects() const {
  std::vector<GameObject*> roots;
  EngineState* state = CurrentState();
  if (!state || handle == 0) return roots;
  for (const auto& o : state->objects)
    if (!o->parent() && o->sceneHandle() == handle) roots.push_back(o.get());
  return roots;
}

void SceneManager::Register(std::string name, std::function<void()> builder) {
  EngineState* state = StateOrError("Register");
  if (!state) return;
  if (name.empty() || !builder) {
    Log::Error("SceneManager::Register: a scene needs a name and a builder");
    return;
  }
  // Registering a name again replaces its builder, also for a load already queued, since the
  // builder is looked up when the load runs.
  state->sceneBuilders[std::move(name)] = std::move(builder);
}

bool SceneManager::IsRegistered(std::string_view name) {
  EngineState* state = CurrentState();
  return state && state->sceneBuilders.find(name) != state->sceneBuilders.end();
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(std::string_view name, LoadSceneMode mode) {
  EngineState* state = StateOrError("LoadSceneAsync");
  if (!state) return Failed();
  if (state->sceneBuilders.find(name) == state->sceneBuilders.end()) {
    Log::Error("Scene \"" + std::string(name) + "\" couldn't be loaded because it is not registered");
    return Failed();
  }
  auto op = std::make_shared<AsyncOperation>();
  state->sceneOperations.push_back({detail::SceneOperation::Kind::LOAD, std::string(name), mode, op});
  return op;
}

std::shared_ptr<AsyncOperation> SceneManager::UnloadSceneAsync(std::string_view name) {
  EngineState* state = StateOrError("UnloadSceneAsync");
  if (!state) return Failed();
  bool loaded =
      std::any_of(state->scenes.begin(), state->scenes.end(), [&](const auto& s) { return s.name == name; });
  // A load still in the queue counts too: loading "B" additively and unloading it in the same
  // frame is accepted, as the load runs first.
  bool loading = std::any_of(
      state->sceneOperations.begin(), state->sceneOperations.end(),
      [&](const auto& op) { return op.kind == detail::SceneOperation::Kind::LOAD && op.name == name; });
  if (!loaded && !loading) {
    Log::Error("Scene \"" + std::string(name) + "\" couldn't be unloaded because it is not loaded");
    return Failed();
  }
  auto op = std::make_shared<AsyncOperation>();
  // The mode only fills the field; unloading does not read it.
  state->sceneOperations.push_back(
      {detail::SceneOperation::Kind::UNLOAD, std::string(name), LoadSceneMode::Single, op});
  return op;
}

void detail::EngineState::ProcessSceneOperations() {
  if (sceneOperations.empty()) return;
  std::vector<SceneOperation> batch;
  // Requests made by builders, listeners or callbacks go into the emptied queue and wait for the
  // next call, so the batch cannot grow while it is walked.
  batch.swap(sceneOperations);
  for (auto& op : batch) {
    if (op.kind == SceneOperation::Kind::LOAD) {
      auto builder = sceneBuilders.find(op.name);
      if (builder == sceneBuilders.end()) {
        Log::Error("Scene \"" + op.name + "\" couldn't be loaded because it is not registered");
        op.operation->Complete(false);
        continue;
      }
      if (op.mode == LoadSceneMode::Single) {
        // Roots are gathered first so that `objects` is not walked while DestroyNow works on it.
        std::vector<GameObject*> roots;
        for (const auto& o : objects)
          if (!o->parent() && o->sceneHandle() != DONT_DESTROY_ON_LOAD_SCENE) roots.push_back(o.get());
        DestroyNow(roots);
        std::vector<SceneRecord> old;
        // The list is emptied before listeners run: they see no loaded scenes, and the new one is
        // not there yet.
        old.swap(scenes);
        for (const auto& s : old) NotifyUnloaded(unloadedListeners, s);
      }
      // Recorded before the builder runs, so the scene already counts as loaded while it is built.
      // The local copy stays valid if `scenes` reallocates.
      SceneRecord record{nextSceneHandle++, op.name};
      scenes.push_back(record);
      if (op.mode == LoadSceneMode::Single) activeScene = record.handle;
      // Saved and put back after the build, whether it succeeded or threw a std::exception.
      int previousBuilding = buildingScene;
      buildingScene = record.handle;
      bool built = true;
      try {
        // Runs a copy, because a builder that registers its own name again would replace the
        // function while it executes.
        std::function<void()> build = builder->second;
        build();
      } catch (const std::exception& e) {
        Log::Error("Scene \"" + op.name + "\" failed while building: " + e.what());
        // The scene stays loaded with whatever was built so far and its listeners are still
        // called; only the operation reports the failure.
        built = false;
      }
      buildingScene = previousBuilding;
      for (auto& [id, listener] : std::vector(loadedListeners)) {
        try {
          listener(ToScene(record), op.mode);
        } catch (const std::exception& e) {
          Log::Error("Scene-loaded listener failed for \"" + op.name + "\": " + e.what());
        }
      }
      op.operation->Complete(built);
      continue;
    }
    // The same name can be loaded more than once; the earliest loaded one is taken.
    auto it = std::find_if(scenes.begin(), scenes.end(), [&](const auto& s) { return s.name == op.name; });
    if (it == scenes.end()) {
      Log::Error("Scene \"" + op.name + "\" couldn't be unloaded because it is not loaded");
      op.operation->Complete(false);
      continue;
    }
    // Keeps at least one scene for the active scene to fall back on. With A and B loaded and both
    // unloads queued, A goes and B is refused.
    if (scenes.size() == 1) {
      Log::Error("Scene \"" + op.name + "\" couldn't be unloaded because it is the only loaded scene");
      op.operation->Complete(false);
      continue;
    }
    // A copy, since the record is still needed after it is erased from `scenes`.
    SceneRecord record = *it;
    std::vector<GameObject*> roots;
    for (const auto& o : objects)
      if (!o->parent() && o->sceneHandle() == record.handle) roots.push_back(o.get());
    DestroyNow(roots);
    // Searched again by handle, as destroying objects may have changed `scenes` and the name may
    // not be unique.
    scenes.erase(
        std::find_if(scenes.begin(), scenes.end(), [&](const auto& s) { return s.handle == record.handle; }));
    // The earliest loaded scene left takes over: with A, B and C loaded and B active, unloading B
    // makes A active.
    if (activeScene == record.handle) activeScene = scenes.front().handle;
    NotifyUnloaded(unloadedListeners, record);
    op.operation->Complete(true);
  }
}

Scene SceneManager::GetActiveScene() {
  EngineState* state = CurrentState();
  if (!state) return {};
  const auto* record = state->FindScene(state->activeScene);
  return record ? ToScene(*record) : Scene{};
}

bool SceneManager::SetActiveScene(std::string_view name) {
  EngineState* state = StateOrError("SetActiveScene");
  if (!state) return false;
  for (const auto& s : state->scenes) {
    if (s.name == name) {
      state->activeScene = s.handle;
      return true;
    }
  }
  Log::Error("Scene \"" + std::string(name) + "\" couldn't be made active because it is not loaded");
  return false;
}

int SceneManager::sceneCount() {
  EngineState* state = CurrentState();
  return state ? static_cast<int>(state->scenes.size()) : 0;
}

// Indexes follow load order and shift down when an earlier scene is unloaded; one out of range
// gives an invalid Scene.
Scene SceneManager::GetSceneAt(int index) {
  EngineState* state = CurrentState();
  if (!state || index < 0 || index >= static_cast<int>(state->scenes.size())) return {};
  return ToScene(state->scenes[static_cast<std::size_t>(index)]);
}

Scene SceneManager::GetSceneByName(std::string_view name) {
  EngineState* state = CurrentState();
  if (!state) return {};
  for (const auto& s : state->scenes)
    if (s.name == name) return ToScene(s);
  return {};
}

bool SceneManager::IsLoaded(std::string_view name) { return GetSceneByName(name).IsValid(); }

int SceneManager::AddSceneLoadedListener(std::function<void(Scene, LoadSceneMode)> listener) {
  EngineState* state = StateOrError("AddSceneLoadedListener");
  if (!state || !listener) return 0;
  // One counter serves both kinds of listener, so an id of one kind never matches an entry of the
  // other.
  int id = state->nextListenerId++;
  state->loadedListeners.emplace_back(id, std::move(listener));
  return id;
}

void SceneManager::RemoveSceneLoadedListener(int id) {
  if (EngineState* state = CurrentState())
    std::erase_if(state->loadedListeners, [&](const auto& l) { return l.first == id; });
}

int SceneManager::AddSceneUnloadedListener(std::function<void(Scene)> listener) {
  EngineState* state = StateOrError("AddSceneUnloadedListener");
  if (!state || !listener) return 0;
  int id = state->nextListenerId++;
  state->unloadedListeners.emplace_back(id, std::move(listener));
  return id;
}

void SceneManager::RemoveSceneUnloadedListener(int id) {
  if (EngineState* state = CurrentState())
    std::erase_if(state->unloadedListeners, [&](const auto& l) { return l.first == id; });
}

}  // namespace engine
