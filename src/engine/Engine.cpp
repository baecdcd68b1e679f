/*
 * Drives behaviours, routines and object removal, one frame at a time. RunFrame advances time,
 * lets queued work and scene operations in, then walks the shared lists of behaviours and routines
 * in EngineState. User code run by those walks may add entries or ask for removals, so the walks
 * go by index, removed behaviours leave null holes, and Destroy only fills queues. The queues are
 * emptied and the lists compacted once the walks are over. The lifetime helpers keep per-behaviour
 * flags that pair up the callbacks, and GameObject calls the same helpers when objects are
 * activated or components attached.
 */
#include "engine/Engine.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <unordered_set>

#include "engine/App.h"
#include "engine/Dispatcher.h"
#include "engine/LatencyTrace.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "engine/Time.h"
#include "engine/detail/EngineState.h"
#include "engine/detail/TimerService.h"

namespace engine {
namespace detail {

// Null before an engine is constructed and after the current one is destroyed, so callers check it
// first.
EngineState* CurrentState() { return Engine::instance ? &Engine::instance->state() : nullptr; }

// Runs one lifetime or frame callback and turns anything it throws into a log line, so that one
// failing behaviour cannot cut short the loop that called it. The caller's flags are already set
// by then: a callback that threw counts as having run.
void Guarded(const char* what, Behaviour& b, void (Behaviour::*call)()) {
  try {
    (b.*call)();
  } catch (const std::exception& e) {
    Log::Error(std::string(what) + " of \"" + b.name() + "\" failed: " + e.what());
  } catch (...) {
    Log::Error(std::string(what) + " of \"" + b.name() + "\" failed with an unknown error");
  }
}

void EngineState::AwakeBehaviour(Behaviour& b) {
  if (b.awoken_ || b.destroyed_) return;
  // Set before the call, so an Awake that activates its own object again does not run twice.
  b.awoken_ = true;
  Guarded("Awake", b, &Behaviour::Awake);
}

void EngineState::EnableBehaviour(Behaviour& b) {
  if (b.enableCalled_ || b.destroyed_) return;
  b.enableCalled_ = true;
  // Queued for Start before OnEnable runs. Enabling, disabling and enabling again before the next
  // CallStarts leaves two entries; the first one starts the behaviour and the second is skipped
  // because started_ is set.
  if (!b.started_) pendingStart.push_back(&b);
  Guarded("OnEnable", b, &Behaviour::OnEnable);
}

void EngineState::DisableBehaviour(Behaviour& b) {
  // OnDisable runs only to match an earlier OnEnable. A behaviour that was never enabled, or is
  // already disabled, gets no call.
  if (!b.enableCalled_) return;
  b.enableCalled_ = false;
  Guarded("OnDisable", b, &Behaviour::OnDisable);
}

void EngineState::CallStarts() {
  while (!pendingStart.empty()) {
    std::vector<Behaviour*> batch;
    // The batch is taken out first because a Start may enable further behaviours, which append to
    // pendingStart. The outer loop picks those up, so they also start within this call.
    batch.swap(pendingStart);
    for (Behaviour* b : batch) {
      // Disabled again before its Start: it comes back here on its next OnEnable.
      if (b->started_ || b->destroyed_ || !b->enableCalled_) continue;
      b->started_ = true;
      Guarded("Start", *b, &Behaviour::Start);
    }
  }
}

// Ends a routine once; later calls return at done_. The entry stays in the routines list until
// Compact, so loops going over that list are not disturbed.
void EngineState::FinishRoutine(Coroutine& c) {
  if (c.done_) return;
  // A coroutine frame must not be destroyed while it is executing. A routine that stops itself is
  // only marked here, and ResumeRoutine finishes it once control has come back.
  if (c.running_) {
    c.stopRequested_ = true;
    return;
  }
  c.done_ = true;
  routinesFinished = true;
  if (c.handle_) {
    // The handle is emptied before the frame is destroyed, so destructors of the routine's locals
    // that reach this routine again find no handle to resume or destroy.
    auto handle = std::exchange(c.handle_, {});
    handle.destroy();
  }
  c.keepAlive_.reset();
}

void EngineState::ResumeRoutine(Coroutine& c) {
  if (c.done_ || !c.handle_ || c.running_) return;
  c.running_ = true;
  c.handle_.resume();
  c.running_ = false;
  // Still valid after the resume: while running_ was set, FinishRoutine could only leave a request
  // and not destroy the frame.
  auto& promise = c.handle_.promise();
  if (promise.exception) {
    std::string what = "unknown error";
    try {
      std::rethrow_exception(promise.exception);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {}
    Log::Error("Routine on \"" + (c.owner_ ? c.owner_->name() : std::string()) + "\" failed: " + what);
    FinishRoutine(c);
    return;
  }
  // Covers both ends: the body ran to completion, or something asked for a stop while it was
  // running. Otherwise the routine is suspended on a new wait.
  if (c.handle_.done() || c.stopRequested_) FinishRoutine(c);
}

int EngineState::SceneOf(const GameObject* object) const { return object->sceneHandle(); }

const SceneRecord* EngineState::FindScene(int handle) const {
  for (const auto& s : scenes)
    if (s.handle == handle) return &s;
  return nullptr;
}

// Works in stages: collect the subtrees, run the callbacks while every collected object still
// exists, take the objects out of all shared lists, and free them last. An OnDestroy can therefore
// still reach its parent, children and sibling components.
void EngineState::DestroyNow(const std::vector<GameObject*>& roots) {
  // Whole subtrees, parents before children, each object once.
  std::vector<GameObject*> doomed;
  std::unordered_set<GameObject*> seen;
  std::vector<GameObject*> stack;
  for (GameObject* r : roots) {
    // Checks the pointer by lookup alone, without reading the object, so a root that an earlier
    // removal already freed is skipped.
    if (!live.count(r) || seen.count(r)) continue;
    stack.push_back(r);
    while (!stack.empty()) {
      GameObject* o = stack.back();
      stack.pop_back();
      if (!seen.insert(o).second) continue;
      doomed.push_back(o);
      // Children are pushed in reverse so that the first is popped first: for children B and C the
      // stack gets C, then B, and B is handled before C.
      for (auto it = o->children_.rbegin(); it != o->children_.rend(); ++it) stack.push_back(*it);
    }
  }
  if (doomed.empty()) return;
  for (GameObject* o : doomed) {
    o->destroyPending_ = true;
    for (std::size_t i = 0; i < o->components_.size(); ++i) {
      auto* b = dynamic_cast<Behaviour*>(o->components_[i].get());
      if (!b || b->destroyed_) continue;
      DisableBehaviour(*b);
      b->StopAllCoroutines();
      // Set before OnDestroy, so nothing done in that callback can awaken or enable this behaviour
      // again.
      b->destroyed_ = true;
      // A behaviour on an object that was never active has had no Awake, so it gets no OnDestroy
      // either.
      if (b->awoken_) Guarded("OnDestroy", *b, &Behaviour::OnDestroy);
      // OnDestroy may have started a routine on an object that is going: end it too.
      b->StopAllCoroutines();
    }
  }
  std::unordered_set<const Behaviour*> dyingBehaviours;
  for (GameObject* o : doomed) {
    for (auto& c : o->components_) {
      if (auto* b = dynamic_cast<Behaviour*>(c.get())) {
        dyingBehaviours.insert(b);
        if (b->slot_ < behaviours.size() && behaviours[b->slot_] == b) {
          // The slot is emptied, not erased, because erasing would shift the entries behind it and
          // make their slot_ values wrong. The frame loops skip null entries, and Compact closes
          // the holes.
          behaviours[b->slot_] = nullptr;
          behaviourHoles = true;
        }
      }
    }
    // Only the top of a doomed subtree has a parent that survives. Links inside the subtree
    // disappear with the objects.
    if (o->parent_ && !seen.count(o->parent_)) {
      auto& siblings = o->parent_->children_;
      siblings.erase(std::remove(siblings.begin(), siblings.end(), o), siblings.end());
    }
    live.erase(o);
  }
  // The queues are pruned while the components can still be read, since the last filter follows
  // gameObject_. After the release below, these entries would dangle.
  std::erase_if(pendingStart, [&](Behaviour* b) { return dyingBehaviours.count(b) > 0; });
  std::erase_if(destroyQueue, [&](GameObject* o) { return seen.count(o) > 0; });
  std::erase_if(componentDestroyQueue, [&](Component* c) { return seen.count(c->gameObject_) > 0; });
  std::unordered_set<const GameObject*> doomedSet(doomed.begin(), doomed.end());
  std::vector<std::shared_ptr<GameObject>> removed;
  // A stable partition keeps the survivors in their order, on which Find and the sibling index of
  // root objects depend.
  auto split = std::stable_partition(objects.begin(), objects.end(),
                                     [&](const auto& o) { return !doomedSet.count(o.get()); });
  // Ownership moves to a separate list first, so destructors run when the engine's lists are
  // already consistent.
  std::move(split, objects.end(), std::back_inserter(removed));
  objects.erase(split, objects.end());
  removed.clear();  // components (and their routine frames) go here
}

// Removes one component from a living object, with the same callback order as DestroyNow. The
// component must still exist, because its gameObject_ is read before anything is checked.
void EngineState::DestroyComponentNow(Component* component) {
  GameObject* owner = component->gameObject_;
  if (!owner || !live.count(owner)) return;
  auto it = std::find_if(owner->components_.begin(), owner->components_.end(),
                         [&](const auto& c) { return c.get() == component; });
  if (it == owner->components_.end()) return;
  if (auto* b = dynamic_cast<Behaviour*>(component)) {
    DisableBehaviour(*b);
    b->StopAllCoroutines();
    b->destroyed_ = true;
    if (b->awoken_) Guarded("OnDestroy", *b, &Behaviour::OnDestroy);
    b->StopAllCoroutines();
    if (b->slot_ < behaviours.size() && behaviours[b->slot_] == b) {
      behaviours[b->slot_] = nullptr;
      behaviourHoles = true;
    }
    std::erase(pendingStart, b);
  }
  // Find again: OnDestroy may have added components.
  it = std::find_if(owner->components_.begin(), owner->components_.end(),
                    [&](const auto& c) { return c.get() == component; });
  // Taken out of the vector before the erase, so its destructor runs on return, when the owner's
  // component list is whole again.
  std::unique_ptr<Component> gone = std::move(*it);
  owner->components_.erase(it);
}

void EngineState::ProcessDestroyQueues() {
  // OnDestroy may destroy more; keep going until nothing is left.
  for (int round = 0; round < 64 && (!destroyQueue.empty() || !componentDestroyQueue.empty()); ++round) {
    // Components go before objects in each round. DestroyNow prunes only the queue itself and not
    // this swapped-out batch, so the batch has to be used up while its owners exist. The limit of
    // 64 rounds stops an endless chain of OnDestroy calls; what is left stays queued for the next
    // call.
    std::vector<Component*> components;
    components.swap(componentDestroyQueue);
    for (Component* c : components) DestroyComponentNow(c);
    std::vector<GameObject*> roots;
    roots.swap(destroyQueue);
    DestroyNow(roots);
  }
}

// The only step here that shifts entries, so it must not run while a loop is going over either
// list. Behaviours [A, null, C] become [A, C], and the slot_ of C changes from 2 to 1.
void EngineState::Compact() {
  if (behaviourHoles) {
    std::erase(behaviours, nullptr);
    for (std::size_t i = 0; i < behaviours.size(); ++i) behaviours[i]->slot_ = i;
    behaviourHoles = false;
  }
  if (routinesFinished) {
    std::erase_if(routines, [](const std::shared_ptr<Coroutine>& c) { return c->done_; });
    routinesFinished = false;
  }
}

}  // namespace detail

using detail::EngineState;
using detail::Guarded;
using detail::TIME_EPSILON;

namespace {

// Decides whether a waiting routine may go on in this frame. For waits on frames, time or
// predicates, the stamp holds it back until a later frame: with stamp 7 and until 2.0, frame 7 is
// refused even at time 2.0, while frame 8 passes.
bool Ready(const RoutineWait& w, std::uint64_t frame, double now, double realtime) {
  switch (w.kind) {
    case WaitKind::NEXT_FRAME:
      return frame > w.stamp;
    case WaitKind::SECONDS:
      return frame > w.stamp && now + TIME_EPSILON >= w.until;
    case WaitKind::SECONDS_REALTIME:
      return frame > w.stamp && realtime + TIME_EPSILON >= w.until;
    case WaitKind::UNTIL:
      // Without a predicate this wait never ends, whereas a WHILE wait without one ends on the
      // next frame.
      return frame > w.stamp && w.predicate && w.predicate();
    case WaitKind::WHILE:
      return frame > w.stamp && (!w.predicate || !w.predicate());
    case WaitKind::ROUTINE:
      // Has no stamp check, so a routine can go on in the same frame in which the one it waits for
      // finished, if that one ran earlier in the list.
      return !w.other || w.other->isDone();
    case WaitKind::OPERATION:
      return !w.operation || w.operation->isDone();
    case WaitKind::NONE:
      return true;
    case WaitKind::FIXED_UPDATE:
    // Never ready here: RunFrame resumes these two kinds in their own loops, by step and
    // end-of-frame serials.
    case WaitKind::END_OF_FRAME:
      break;
  }
  return false;
}

}  // namespace

// Sets instance first, then the clock, because the start time and the timer service are taken from
// it. The static services are reset so nothing carries over from an earlier engine. An initial
// scene is made active so that objects created before any scene load have one to belong to.
Engine::Engine(EngineOptions options) : state_(std::make_unique<EngineState>()) {
  if (instance) Log::Warning("A second engine replaces the running one");
  instance = this;
  EngineState& s = *state_;
  s.options = std::move(options);
  s.clock = s.options.clock ? s.options.clock : std::make_shared<RealClock>();
  s.startSeconds = s.clock->NowSeconds();
  s.lastFrameSeconds = s.startSeconds;
  Time::Reset();
  App::Reset();
  MainThreadDispatcher::Clear();
  if (!s.options.logFolder.empty()) Log::OpenFile(s.options.logFolder);
  Settings::Open(s.options.settingsPath);
  s.scenes.push_back({s.nextSceneHandle++, "Untitled"});
  s.activeScene = s.scenes.front().handle;
  s.timers = std::make_shared<detail::TimerService>(s.clock);
}

Engine::~Engine() {
  EngineState& s = *state_;
  s.timers->Shutdown();
  // The scenes' objects go first, as at a scene change, while the objects kept across scenes
  // (the account manager, the device manager) are still there: a round under way at quit (the
  // window closed, SIGTERM) ends the normal way and is handed to them. Then those go.
  for (const bool kept : {false, true}) {
    // Roots are copied out because DestroyNow changes the objects list; it finds their descendants
    // itself.
    std::vector<GameObject*> roots;
    for (const auto& o : s.objects)
      if (!o->parent() && (o->sceneHandle() == detail::DONT_DESTROY_ON_LOAD_SCENE) == kept)
        roots.push_back(o.get());
    s.DestroyNow(roots);
  }
  s.routines.clear();
  // Comes after the objects are gone, so settings changed in an OnDestroy are still written.
  if (Settings::dirty()) Settings::Save();
  MainThreadDispatcher::Clear();
  Log::Flush();
  // Cleared last, because the callbacks above still reach the state through it, and only if no
  // newer engine has taken the place.
  if (instance == this) instance = nullptr;
}

Clock& Engine::clock() const { return *state_->clock; }
std::shared_ptr<detail::TimerService> Engine::timers() const { return state_->timers; }
void Engine::Quit() { state_->quit = true; }
void Engine::RequestQuitFromSignal() noexcept { signalQuit_.store(true, std::memory_order_relaxed); }
bool Engine::quitRequested() const { return state_->quit; }
void Engine::SetPhysicsStep(std::function<void(float)> step) { state_->physicsStep = std::move(step); }
void Engine::SetDrawHook(std::function<void()> draw) { state_->draw = std::move(draw); }

int Engine::AddFrameStartHook(FrameStage stage, std::function<void()> work) {
  const int id = state_->nextFrameStartHook++;
  state_->frameStartHooks.push_back({id, stage, std::move(work)});
  return id;
}

void Engine::RemoveFrameStartHook(int id) {
  // Only cleared here: a hook may remove itself (or another) while the hooks run.
  for (auto& hook : state_->frameStartHooks)
    if (hook.id == id) hook.work = nullptr;
}

namespace {
void RunFrameStartHooks(EngineState& s, FrameStage stage) {
  for (std::size_t i = 0; i < s.frameStartHooks.size(); ++i) {
    if (s.frameStartHooks[i].stage != stage || !s.frameStartHooks[i].work) continue;
    // A copy, because work() may grow the list and move its entries, or remove its own hook, which
    // would destroy the function while it runs.
    auto work = s.frameStartHooks[i].work;  // the list may grow while it runs
    try {
      work();
    } catch (const std::exception& e) {
      Log::Error(std::string("Frame-start hook failed: ") + e.what());
    }
  }
  std::erase_if(s.frameStartHooks, [](const auto& hook) { return !hook.work; });
}
}  // namespace
void Engine::targetFrameRate(double fps) {
  // Zero and negative rates are ignored because Run divides by this value.
  if (fps > 0.0) state_->options.targetFrameRate = fps;
}
double Engine::targetFrameRate() const { return state_->options.targetFrameRate; }

void Engine::RunFrame() {
  EngineState& s = *state_;
  if (s.inFrame) {
    Log::Error("RunFrame called from inside a frame; ignored");
    return;
  }
  s.inFrame = true;
  // Read once, so everything in this frame works from the same time.
  double now = s.clock->NowSeconds();
  double unscaled = std::max(0.0, now - s.lastFrameSeconds);
  s.lastFrameSeconds = now;
  ++Time::frameCount_;
  Time::unscaledDeltaTime_ = unscaled;
  Time::unscaledTime_ += unscaled;
  // The cap limits how much game time a stall adds, while unscaled time keeps the full length.
  // With a maximum of 0.25 and a scale of 0.5, a stall of 2 seconds gives an unscaled delta of 2
  // and a delta of 0.125.
  Time::deltaTime_ = std::min(unscaled, Time::maximumDeltaTime_) * Time::timeScale_;
  Time::time_ += Time::deltaTime_;
  const auto frame = static_cast<std::uint64_t>(Time::frameCount_);

  // Done before the queue is drained, so work that expiries post is delivered in this same frame.
  if (s.options.synchronousTimers) s.timers->Flush();
  RunFrameStartHooks(s, FrameStage::BEFORE_DISPATCH);
  MainThreadDispatcher::Drain();
  RunFrameStartHooks(s, FrameStage::AFTER_DISPATCH);
  s.ProcessSceneOperations();
  s.CallStarts();

  // Fixed steps catch scaled time up in whole steps; timeScale 0 runs none.
  while (Time::fixedTime_ + Time::fixedDeltaTime_ <= Time::time_ + TIME_EPSILON) {
    // With a step of 0.02, fixed time 0.10 and time 0.145, steps run at 0.12 and 0.14, and the
    // remaining 0.005 waits for later frames. The epsilon keeps a rounding error from delaying a
    // step that is due.
    Time::fixedTime_ += Time::fixedDeltaTime_;
    Time::inFixedStep_ = true;
    ++s.fixedStepSerial;
    s.CallStarts();
    // The count is taken up front, so behaviours added during the loop wait for the next pass.
    for (std::size_t i = 0, n = s.behaviours.size(); i < n; ++i) {
      Behaviour* b = s.behaviours[i];
      if (b && b->started_ && b->enableCalled_ && !b->destroyed_)
        Guarded("FixedUpdate", *b, &Behaviour::FixedUpdate);
    }
    for (std::size_t i = 0, n = s.routines.size(); i < n; ++i) {
      Coroutine& c = *s.routines[i];
      if (c.done_ || !c.handle_) continue;
      const RoutineWait& w = c.handle_.promise().wait;
      // A routine that waits again with the current serial as its stamp is resumed in the next
      // step, not twice in this one.
      if (w.kind == WaitKind::FIXED_UPDATE && s.fixedStepSerial > w.stamp) s.ResumeRoutine(c);
    }
    if (s.physicsStep) {
      try {
        s.physicsStep(static_cast<float>(Time::fixedDeltaTime_));
      } catch (const std::exception& e) {
        Log::Error(std::string("Physics step failed: ") + e.what());
      }
    }
    Time::inFixedStep_ = false;
  }

  s.CallStarts();
  for (std::size_t i = 0, n = s.behaviours.size(); i < n; ++i) {
    Behaviour* b = s.behaviours[i];
    if (b && b->started_ && b->enableCalled_ && !b->destroyed_) Guarded("Update", *b, &Behaviour::Update);
  }

  double realtime = now - s.startSeconds;
  for (std::size_t i = 0, n = s.routines.size(); i < n; ++i) {
    Coroutine& c = *s.routines[i];
    if (c.done_ || !c.handle_) continue;
    bool ready = false;
    try {
      ready = Ready(c.handle_.promise().wait, frame, Time::time_, realtime);
    } catch (const std::exception& e) {
      Log::Error("Routine on \"" + (c.owner_ ? c.owner_->name() : std::string()) +
                 "\" failed in its wait condition: " + e.what());
      // A throwing predicate ends just this routine; left in place, it would throw again every
      // frame.
      s.FinishRoutine(c);
      continue;
    }
    if (ready) s.ResumeRoutine(c);
  }

  for (std::size_t i = 0, n = s.behaviours.size(); i < n; ++i) {
    Behaviour* b = s.behaviours[i];
    if (b && b->started_ && b->enableCalled_ && !b->destroyed_)
      Guarded("LateUpdate", *b, &Behaviour::LateUpdate);
  }

  // Raised before the loop, so waits stamped earlier in the frame are due now and those stamped
  // during the loop are left for the next frame.
  ++s.endOfFrameSerial;
  for (std::size_t i = 0, n = s.routines.size(); i < n; ++i) {
    Coroutine& c = *s.routines[i];
    if (c.done_ || !c.handle_) continue;
    const RoutineWait& w = c.handle_.promise().wait;
    if (w.kind == WaitKind::END_OF_FRAME && s.endOfFrameSerial > w.stamp) s.ResumeRoutine(c);
  }

  s.ProcessDestroyQueues();
  s.Compact();
  if (s.draw) {
    try {
      s.draw();
    } catch (const std::exception& e) {
      Log::Error(std::string("Drawing failed: ") + e.what());
    }
  }
  // The draw hook presents (and reports it); a frame without one ends here.
  if (!s.draw && LatencyTrace::enabled()) LatencyTrace::Presented();
  // The exchange clears the request as it is read, so one signal is taken up once.
  if (signalQuit_.exchange(false, std::memory_order_relaxed)) s.quit = true;
  s.inFrame = false;
}

void Engine::Run(int maxFrames) {
  using SteadyClock = std::chrono::steady_clock;
  auto next = SteadyClock::now();
  for (int frames = 0; !state_->quit && (maxFrames < 0 || frames < maxFrames); ++frames) {
    RunFrame();
    // Checked again so that a quit during the frame does not first sleep out the interval.
    if (state_->quit) break;
    auto interval = std::chrono::duration_cast<SteadyClock::duration>(
        std::chrono::duration<double>(1.0 / state_->options.targetFrameRate));
    // Counted from the previous deadline and not from now, so the time a frame takes is part of
    // its interval: at 60 frames per second, a frame of 5 ms is followed by about 11.7 ms of
    // sleep.
    next += interval;
    auto nowReal = SteadyClock::now();
    // After a stall, pace from now instead of rushing to catch up.
    if (next < nowReal) next = nowReal;
    std::this_thread::sleep_until(next);
  }
}

}  // namespace engine
