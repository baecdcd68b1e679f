#pragma once
// What the engine keeps between frames; shared by the engine's own classes, not for other layers.
// Main thread only, except `timers` (its own locking).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Routine.h"
#include "engine/SceneManager.h"

namespace engine::detail {

inline constexpr int DONT_DESTROY_ON_LOAD_SCENE = -1;
inline constexpr const char* DONT_DESTROY_ON_LOAD_NAME = "DontDestroyOnLoad";
// Float time adds up in steps of 1/60 and 0.02; a wait due "at" a time ends on that frame.
inline constexpr double TIME_EPSILON = 1e-9;

struct SceneRecord {
  int handle = 0;
  std::string name;
};

struct SceneOperation {
  enum class Kind { LOAD, UNLOAD } kind = Kind::LOAD;
  std::string name;
  LoadSceneMode mode = LoadSceneMode::Single;
  std::shared_ptr<AsyncOperation> operation;
};

struct EngineState {
  EngineOptions options;
  std::shared_ptr<Clock> clock;
  double startSeconds = 0.0;
  double lastFrameSeconds = 0.0;
  bool quit = false;
  bool inFrame = false;
  std::function<void(float)> physicsStep;
  std::function<void()> draw;
  struct FrameStartHook {
    int id;
    FrameStage stage;
    std::function<void()> work;
  };
  std::vector<FrameStartHook> frameStartHooks;
  int nextFrameStartHook = 1;

  std::uint64_t fixedStepSerial = 0;
  std::uint64_t endOfFrameSerial = 0;

  // Every object, in creation order; the engine owns them.
  std::vector<std::shared_ptr<GameObject>> objects;
  std::unordered_set<const GameObject*> live;
  // Every behaviour, in the order added; destroyed ones leave nullptr until compacted.
  std::vector<Behaviour*> behaviours;
  bool behaviourHoles = false;
  std::vector<Behaviour*> pendingStart;
  // Routines that have not finished, in start order.
  std::vector<std::shared_ptr<Coroutine>> routines;
  bool routinesFinished = false;
  std::uint64_t routineSerial = 0;
  std::vector<GameObject*> destroyQueue;
  std::vector<Component*> componentDestroyQueue;

  std::map<std::string, std::function<void()>, std::less<>> sceneBuilders;
  std::vector<SceneRecord> scenes;  // loaded, in load order
  int activeScene = 0;
  int buildingScene = 0;  // while a builder runs, new root objects go here
  int nextSceneHandle = 1;
  std::vector<SceneOperation> sceneOperations;
  std::vector<std::pair<int, std::function<void(Scene, LoadSceneMode)>>> loadedListeners;
  std::vector<std::pair<int, std::function<void(Scene)>>> unloadedListeners;
  int nextListenerId = 1;

  std::shared_ptr<TimerService> timers;

  // Lifetime steps shared by objects, scenes and the loop.
  void CallStarts();
  void EnableBehaviour(Behaviour& b);
  void DisableBehaviour(Behaviour& b);
  void AwakeBehaviour(Behaviour& b);
  // Ends one routine now (or, if it is running, as soon as it suspends).
  void FinishRoutine(Coroutine& c);
  void ResumeRoutine(Coroutine& c);
  // Removes objects and their subtrees at once, with OnDisable and OnDestroy.
  void DestroyNow(const std::vector<GameObject*>& roots);
  void DestroyComponentNow(Component* component);
  void ProcessDestroyQueues();
  void ProcessSceneOperations();
  void Compact();
  int SceneOf(const GameObject* object) const;
  const SceneRecord* FindScene(int handle) const;
};

// Runs one lifetime call, logging an exception instead of letting it end the frame.
void Guarded(const char* what, Behaviour& b, void (Behaviour::*call)());

EngineState* CurrentState();

}  // namespace engine::detail
