#pragma once
// Scenes: named builders registered at start-up, loaded alone (replacing every object not kept
// across loads) or on top of the loaded ones, and unloaded. Loads and unloads complete on the next
// frame, before the fixed steps. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class GameObject;

enum class LoadSceneMode { Single = 0, Additive = 1 };

// A loaded (or once loaded) scene, by handle; cheap to copy.
struct Scene {
  int handle = 0;
  std::string name;

  bool IsValid() const { return handle != 0; }
  bool isLoaded() const;
  std::vector<GameObject*> GetRootGameObjects() const;
  bool operator==(const Scene& other) const { return handle == other.handle; }
};

class AsyncOperation {
 public:
  bool isDone() const { return done_; }
  bool succeeded() const { return succeeded_; }
  float progress() const { return done_ ? 1.0f : 0.0f; }
  // Called on the main thread when the operation completes (at once if it already has).
  void OnCompleted(std::function<void(AsyncOperation&)> callback);

  // Completion, by the engine.
  void Complete(bool succeeded);

 private:
  bool done_ = false;
  bool succeeded_ = false;
  std::vector<std::function<void(AsyncOperation&)>> callbacks_;
};

class SceneManager {
 public:
  // The builder creates the scene's objects with GameObject::Create while the scene loads.
  static void Register(std::string name, std::function<void()> builder);
  static bool IsRegistered(std::string_view name);
  // An unknown name logs an error, changes nothing, and returns an operation that failed.
  static std::shared_ptr<AsyncOperation> LoadSceneAsync(std::string_view name,
                                                        LoadSceneMode mode = LoadSceneMode::Single);
  // Unloads the first loaded scene of that name; unknown names and the last loaded scene are
  // refused with an error.
  static std::shared_ptr<AsyncOperation> UnloadSceneAsync(std::string_view name);
  static Scene GetActiveScene();
  // Only a loaded scene can become active; false (and an error) otherwise.
  static bool SetActiveScene(std::string_view name);
  static int sceneCount();
  static Scene GetSceneAt(int index);
  static Scene GetSceneByName(std::string_view name);
  static bool IsLoaded(std::string_view name);
  // Called after each load with the scene and how it was loaded. Returns an id for removal.
  static int AddSceneLoadedListener(std::function<void(Scene, LoadSceneMode)> listener);
  static void RemoveSceneLoadedListener(int id);
  static int AddSceneUnloadedListener(std::function<void(Scene)> listener);
  static void RemoveSceneUnloadedListener(int id);
};

}  // namespace engine
