#include "engine/Animator.h"

#include <cmath>

#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Time.h"

namespace engine {

namespace {

// At most this many state changes in one step, so that two states that go on to each other
// with zero length cannot hang a frame.
constexpr int MAX_STATE_CHANGES_PER_STEP = 16;

}  // namespace

void Animator::SetController(std::shared_ptr<const AnimatorController> controller) {
  runtimeAnimatorController = std::move(controller);
  // Clearing built_ forces a rebuild even when the same controller is set again, so playback
  // restarts.
  built_ = nullptr;
  EnsureLayers();
}

void Animator::EnsureLayers() {
  const AnimatorController* c = runtimeAnimatorController.get();
  // The controller is a public member and can be assigned directly, so a changed pointer is
  // noticed here. A rebuild discards the layers' playback and all waiting triggers.
  if (c == built_) return;
  built_ = c;
  layers_.assign(c ? c->layers.size() : 0, LayerRun{});
  triggers_.clear();
  if (!c) return;
  for (int l = 0; l < static_cast<int>(c->layers.size()); ++l) {
    const AnimatorLayer& layer = c->layers[l];
    if (layer.states.empty()) continue;
    // An unknown default state falls back to the first one. A layer without states keeps state -1,
    // which Step skips.
    int first = layer.defaultState.empty() ? 0 : FindState(l, layer.defaultState);
    Enter(l, first < 0 ? 0 : first, 0.0);
  }
}

const AnimatorState* Animator::StateOf(int layer, int index) const {
  const AnimatorController* c = runtimeAnimatorController.get();
  if (!c || layer < 0 || layer >= static_cast<int>(c->layers.size())) return nullptr;
  const auto& states = c->layers[layer].states;
  if (index < 0 || index >= static_cast<int>(states.size())) return nullptr;
  return &states[index];
}

int Animator::FindState(int layer, std::string_view name) const {
  const AnimatorController* c = runtimeAnimatorController.get();
  if (!c || layer < 0 || layer >= static_cast<int>(c->layers.size())) return -1;
  const auto& states = c->layers[layer].states;
  for (int i = 0; i < static_cast<int>(states.size()); ++i)
    if (states[i].name == name) return i;
  return -1;
}

bool Animator::HasState(int layer, std::string_view stateName) const {
  return FindState(layer, stateName) >= 0;
}

// Time is in seconds, not normalised. Clearing entered makes the next Step deliver the events at
// the state's start, unless the caller sets it again.
void Animator::Enter(int layer, int state, double time) {
  layers_[layer].state = state;
  layers_[layer].time = time;
  layers_[layer].entered = false;
}

void Animator::SetTrigger(std::string_view name) {
  EnsureLayers();
  const AnimatorController* c = runtimeAnimatorController.get();
  bool known = false;
  if (c)
    for (const AnimatorLayer& layer : c->layers)
      for (const AnimatorTransition& t : layer.transitions) known = known || t.trigger == name;
  if (!known) {
    Log::Warning("Animator on " + (gameObject() ? gameObject()->name : std::string("?")) +
                 ": no trigger named " + std::string(name));
    return;
  }
  triggers_.insert(std::string(name));
}

void Animator::ResetTrigger(std::string_view name) {
  if (auto it = triggers_.find(name); it != triggers_.end()) triggers_.erase(it);
}

bool Animator::IsTriggerSet(std::string_view name) const { return triggers_.contains(name); }

void Animator::Play(std::string_view stateName, int layer, float normalizedTime) {
  EnsureLayers();
  int foundLayer = -1, foundState = -1;
  for (int l = 0; l < layerCount(); ++l) {
    if (layer >= 0 && l != layer) continue;
    if (int s = FindState(l, stateName); s >= 0) {
      foundLayer = l;
      foundState = s;
      break;
    }
  }
  if (foundState < 0) {
    Log::Warning("Animator on " + (gameObject() ? gameObject()->name : std::string("?")) +
                 ": no state named " + std::string(stateName));
    return;
  }
  const AnimatorState* state = StateOf(foundLayer, foundState);
  LayerRun& run = layers_[foundLayer];
  bool same = run.state == foundState;
  // A negative time keeps the current position when the layer is already in this state, and
  // otherwise starts at 0. A normalised 0.5 in a 4-second state gives 2 seconds.
  double time = normalizedTime >= 0.0f ? static_cast<double>(normalizedTime) * state->lengthSeconds
                                       : (same ? run.time : 0.0);
  Enter(foundLayer, foundState, time);
  // Marking the state as entered keeps Step from sending its start events after a jump.
  run.entered = true;
  // The pose is the one asked for until the next frame's step.
  run.holdThisFrame = true;
  Pose(foundLayer);
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int layer) const {
  AnimatorStateInfo info;
  if (layer < 0 || layer >= static_cast<int>(layers_.size())) return info;
  const AnimatorState* state = StateOf(layer, layers_[layer].state);
  if (!state) return info;
  info.name = state->name;
  info.length = static_cast<float>(state->lengthSeconds);
  info.loop = state->loop;
  info.normalizedTime =
      state->lengthSeconds > 0.0 ? static_cast<float>(layers_[layer].time / state->lengthSeconds) : 1.0f;
  return info;
}

void Animator::FireEvents(const AnimatorState& state, double from, double to) {
  if (!gameObject()) return;
  double length = state.lengthSeconds;
  for (const AnimationEvent& e : state.events) {
    if (state.loop && length > 0.0) {
      // A looping state fires its events again on each loop.
      for (double k = std::floor(from / length);; k += 1.0) {
        double at = k * length + e.timeSeconds;
        if (at > to) break;
        if (at > from) gameObject()->SendMessage(e.method, e.text);
      }
    } else if (e.timeSeconds > from && e.timeSeconds <= to) {
      gameObject()->SendMessage(e.method, e.text);
    }
  }
}

// FireEvents leaves out its starting time, so an event at 0 would be missed on entry without this.
void Animator::FireEntryEvents(const AnimatorState& state) {
  if (!gameObject()) return;
  for (const AnimationEvent& e : state.events)
    if (e.timeSeconds <= 0.0) gameObject()->SendMessage(e.method, e.text);
}

void Animator::Pose(int layer) {
  const AnimatorState* state = StateOf(layer, layers_[layer].state);
  if (!state || !state->sample || !gameObject()) return;
  double length = state->lengthSeconds;
  double t = layers_[layer].time;
  float normalized = 1.0f;
  if (length > 0.0) {
    double n = t / length;
    // Looping keeps the fraction, so 2.5 plays pose at 0.5; other states stay at 1 once past their
    // end. Zero length also poses at 1.
    normalized = static_cast<float>(state->loop ? n - std::floor(n) : std::min(n, 1.0));
  }
  state->sample(*gameObject(), normalized);
}

void Animator::Start() { EnsureLayers(); }

void Animator::Update() {
  double dt = updateMode == UpdateMode::UnscaledTime ? Time::unscaledDeltaTime() : Time::deltaTime();
  Step(dt);
}

void Animator::Step(double seconds) {
  EnsureLayers();
  const AnimatorController* c = runtimeAnimatorController.get();
  if (!c) return;
  for (int l = 0; l < layerCount(); ++l) {
    const AnimatorLayer& layer = c->layers[l];
    LayerRun& run = layers_[l];
    if (run.state < 0) continue;
    // Triggers first: the transition happens on this step.
    for (const AnimatorTransition& t : layer.transitions) {
      const AnimatorState* current = StateOf(l, run.state);
      if (!triggers_.contains(t.trigger)) continue;
      if (!t.from.empty() && (!current || current->name != t.from)) continue;
      int to = FindState(l, t.to);
      if (to < 0) continue;
      triggers_.erase(triggers_.find(t.trigger));
      Enter(l, to, 0.0);
      // The new state starts from its beginning on the frame the trigger is used.
      run.holdThisFrame = true;
      break;
    }
    // This covers the default state on its first step and states entered by a trigger.
    if (!run.entered) {
      run.entered = true;
      FireEntryEvents(*StateOf(l, run.state));
    }
    // A held layer shows its pose without using this step's time, so the first frame is not
    // skipped.
    if (run.holdThisFrame) {
      run.holdThisFrame = false;
      Pose(l);
      continue;
    }
    double remaining = seconds * speed;
    for (int changes = 0; changes < MAX_STATE_CHANGES_PER_STEP; ++changes) {
      const AnimatorState* state = StateOf(l, run.state);
      double advance = remaining * state->speed;
      if (advance <= 0.0) break;
      double from = run.time;
      double to = from + advance;
      // Only a non-looping state with a successor can end here; others keep counting, which lets
      // normalizedTime pass 1.
      bool ends = !state->loop && !state->next.empty() && to >= state->lengthSeconds;
      if (!ends) {
        FireEvents(*state, from, to);
        run.time = to;
        break;
      }
      FireEvents(*state, from, state->lengthSeconds);
      run.time = state->lengthSeconds;
      Pose(l);  // the state's last pose before the next one takes over
      // Time left over carries into the next state. With length 1, speed 2, position 0.8 and 0.3
      // seconds remaining, the end is reached after 0.1 seconds and 0.2 go on.
      double used = state->speed > 0 ? (state->lengthSeconds - from) / state->speed : remaining;
      remaining = std::max(0.0, remaining - used);
      int next = FindState(l, state->next);
      if (next < 0) {
        // When the successor does not exist, the state stays current and Pose holds its end.
        run.time = to;
        break;
      }
      Enter(l, next, 0.0);
      // Start events are sent right here, because the check above the loop has passed; the mark
      // stops the next Step from repeating them.
      run.entered = true;
      FireEntryEvents(*StateOf(l, next));
      if (remaining <= 0.0) break;
    }
    Pose(l);
  }
}

}  // namespace engine
