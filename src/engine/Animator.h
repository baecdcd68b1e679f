#pragma once
// Plays named animation states on layers. A controller describes the states (length, looping, a
// state to go on to, events at set times that call a named method of the object's behaviours,
// and a sampling function that poses the object), and the transitions that named triggers start.
// Triggers stay set until a transition uses them. Main thread only.

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Behaviour.h"

namespace engine {

struct AnimationEvent {
  // Seconds after the state starts.
  double timeSeconds = 0.0;
  // Method reached as with SendMessage on the animator's object.
  std::string method;
  std::string text;
};

struct AnimatorState {
  std::string name;
  double lengthSeconds = 1.0;
  bool loop = false;
  // Playing speed of this state (0 holds it at the time it was played at).
  float speed = 1.0f;
  // Entered when a state that does not loop reaches its end; empty stays on the last pose.
  std::string next;
  std::vector<AnimationEvent> events;
  // Poses the object for a normalised time (0 at the start, 1 at the end of one play).
  std::function<void(GameObject&, float normalizedTime)> sample;
};

struct AnimatorTransition {
  std::string trigger;
  // State the transition leaves; empty for any state.
  std::string from;
  std::string to;
};

struct AnimatorLayer {
  std::string name = "Base Layer";
  std::vector<AnimatorState> states;
  std::vector<AnimatorTransition> transitions;
  // Entered when the animator starts; empty for the first state.
  std::string defaultState;
};

struct AnimatorController {
  std::vector<AnimatorLayer> layers;
};

struct AnimatorStateInfo {
  std::string name;
  // Plays completed plus the fraction of the current one (above 1 for a finished state).
  float normalizedTime = 0.0f;
  float length = 0.0f;
  bool loop = false;
  bool IsName(std::string_view n) const { return name == n; }
};

class Animator : public Behaviour {
 public:
  enum class UpdateMode { Normal = 0, UnscaledTime = 1 };

  std::shared_ptr<const AnimatorController> runtimeAnimatorController;
  float speed = 1.0f;
  UpdateMode updateMode = UpdateMode::Normal;

  void SetController(std::shared_ptr<const AnimatorController> controller);

  // A trigger no transition of the controller uses is refused with a warning.
  void SetTrigger(std::string_view name);
  void ResetTrigger(std::string_view name);
  bool IsTriggerSet(std::string_view name) const;

  // Jumps to the state at a normalised time (negative: from its start). layer -1 searches all
  // layers for the name. Unknown states are refused with a warning. Events between the old and
  // the new time do not fire.
  void Play(std::string_view stateName, int layer = -1, float normalizedTime = -1.0f);
  AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer) const;
  bool HasState(int layer, std::string_view stateName) const;
  int layerCount() const { return static_cast<int>(layers_.size()); }

  void Start() override;
  void Update() override;
  // Moves the animation on by `seconds`: transitions, time, events, pose. Update calls it.
  void Step(double seconds);

 private:
  struct LayerRun {
    int state = -1;
    double time = 0.0;
    bool holdThisFrame = false;
    bool entered = false;  // events at the state's start delivered
  };
  const AnimatorState* StateOf(int layer, int index) const;
  int FindState(int layer, std::string_view name) const;
  void Enter(int layer, int state, double time);
  // Events after `from` up to and including `to`.
  void FireEvents(const AnimatorState& state, double from, double to);
  void FireEntryEvents(const AnimatorState& state);
  void Pose(int layer);
  void EnsureLayers();

  std::vector<LayerRun> layers_;
  std::set<std::string, std::less<>> triggers_;
  const AnimatorController* built_ = nullptr;
};

}  // namespace engine
