#include "engine/Behaviour.h"

#include <algorithm>

#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/detail/EngineState.h"

namespace engine {

Transform& Component::transform() const { return gameObject_->transform; }

const std::string& Component::name() const {
  static const std::string none;
  return gameObject_ ? gameObject_->name : none;
}

Behaviour::~Behaviour() {
  // The frames may still be suspended; end them before this object goes.
  for (auto& c : coroutines_) {
    if (c->handle_) {
      c->handle_.destroy();
      c->handle_ = {};
    }
    c->keepAlive_.reset();
    c->done_ = true;
    c->owner_ = nullptr;
  }
}

void Behaviour::enabled(bool value) {
  if (enabled_ == value) return;
  enabled_ = value;
  detail::EngineState* state = detail::CurrentState();
  if (!state || !gameObject() || !awoken_ || destroyed_ || !gameObject()->activeInHierarchy()) return;
  if (value)
    state->EnableBehaviour(*this);
  else
    state->DisableBehaviour(*this);
}

bool Behaviour::isActiveAndEnabled() const { return enableCalled_ && !destroyed_; }

Coroutine* Behaviour::StartCoroutine(Routine routine) {
  return StartCoroutineKeeping(std::move(routine), {});
}

Coroutine* Behaviour::StartCoroutineKeeping(Routine routine, std::shared_ptr<void> keepAlive) {
  detail::EngineState* state = detail::CurrentState();
  if (!routine.valid()) return nullptr;
  if (!state || !gameObject() || !gameObject()->activeInHierarchy() || destroyed_) {
    Log::Warning("Routine on \"" + name() + "\" not started: the object is inactive");
    return nullptr;
  }
  std::shared_ptr<Coroutine> c(new Coroutine());
  c->handle_ = routine.Release();
  c->handle_.promise().owner = this;
  c->keepAlive_ = std::move(keepAlive);
  c->owner_ = this;
  c->serial_ = ++state->routineSerial;
  PruneFinishedRoutines();
  coroutines_.push_back(c);
  state->routines.push_back(c);
  state->ResumeRoutine(*c);
  return c.get();
}

void Behaviour::PruneFinishedRoutines() {
  // A routine that restarts itself (a loop ticking every few milliseconds) would otherwise keep
  // a record per run. The most recent finished records stay, so stopping a routine that ended
  // a short while ago is still recognised as a finished one.
  if (coroutines_.size() < MAX_ROUTINE_RECORDS) return;
  std::size_t finished = static_cast<std::size_t>(
      std::count_if(coroutines_.begin(), coroutines_.end(), [](const auto& c) { return c->done_; }));
  std::size_t drop = finished > KEPT_FINISHED_RECORDS ? finished - KEPT_FINISHED_RECORDS : 0;
  std::erase_if(coroutines_, [&drop](const std::shared_ptr<Coroutine>& c) {
    if (drop == 0 || !c->done_) return false;
    --drop;
    return true;
  });
}

void Behaviour::StopCoroutine(Coroutine* routine) {
  if (!routine || routine->done_) return;
  auto it = std::find_if(coroutines_.begin(), coroutines_.end(),
                         [&](const std::shared_ptr<Coroutine>& c) { return c.get() == routine; });
  if (it == coroutines_.end()) return;
  if (detail::EngineState* state = detail::CurrentState()) state->FinishRoutine(*routine);
}

void Behaviour::StopAllCoroutines() {
  detail::EngineState* state = detail::CurrentState();
  if (!state) return;
  // A routine stopped here may start others from its locals' destructors; take a copy.
  std::vector<std::shared_ptr<Coroutine>> running;
  for (auto& c : coroutines_)
    if (!c->done_) running.push_back(c);
  for (auto& c : running) state->FinishRoutine(*c);
}

void Behaviour::RegisterMessage(std::string method, std::function<void(const std::string&)> handler) {
  for (auto& [name, h] : messages_) {
    if (name == method) {
      h = std::move(handler);
      return;
    }
  }
  messages_.emplace_back(std::move(method), std::move(handler));
}

bool Behaviour::HasMessage(std::string_view method) const {
  return std::any_of(messages_.begin(), messages_.end(),
                     [&](const auto& m) { return m.first == method && m.second; });
}

bool Behaviour::ReceiveMessage(std::string_view method, const std::string& text) {
  for (auto& [name, handler] : messages_) {
    if (name == method && handler) {
      // Copy: the handler may register messages and so move the list.
      auto call = handler;
      call(text);
      return true;
    }
  }
  return false;
}

}  // namespace engine
