/*
 * Turns each value a routine awaits into a RoutineWait record in its promise, which the engine
 * reads to decide when to resume it. Each overload clears the old record, then stores the kind, a
 * phase counter and any deadline, predicate or object. An empty Awaiter suspends the routine;
 * {true} lets it run straight on.
 */
#include "engine/Routine.h"

#include "engine/Behaviour.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "engine/detail/EngineState.h"

namespace engine {
namespace {

std::uint64_t FrameStamp() { return static_cast<std::uint64_t>(Time::frameCount()); }

}  // namespace

using Awaiter = Routine::Awaiter;

Awaiter Routine::promise_type::await_transform(NextFrame) {
  // Resetting first also releases the predicate or shared pointers of the previous wait.
  wait = RoutineWait{};
  wait.kind = WaitKind::NEXT_FRAME;
  wait.stamp = FrameStamp();
  return {};
}

Awaiter Routine::promise_type::await_transform(WaitForFixedUpdate) {
  wait = RoutineWait{};
  wait.kind = WaitKind::FIXED_UPDATE;
  detail::EngineState* state = detail::CurrentState();
  // Fixed steps have a counter of their own, since a frame may run none or several.
  wait.stamp = state ? state->fixedStepSerial : 0;
  return {};
}

Awaiter Routine::promise_type::await_transform(WaitForEndOfFrame) {
  wait = RoutineWait{};
  wait.kind = WaitKind::END_OF_FRAME;
  detail::EngineState* state = detail::CurrentState();
  wait.stamp = state ? state->endOfFrameSerial : 0;
  return {};
}

Awaiter Routine::promise_type::await_transform(WaitForSeconds w) {
  wait = RoutineWait{};
  wait.kind = WaitKind::SECONDS;
  wait.stamp = FrameStamp();
  // Stored as an absolute time: 0.5 s awaited at 10.0 gives 10.5.
  wait.until = Time::timeAsDouble() + static_cast<double>(w.seconds);
  return {};
}

Awaiter Routine::promise_type::await_transform(WaitForSecondsRealtime w) {
  wait = RoutineWait{};
  wait.kind = WaitKind::SECONDS_REALTIME;
  wait.stamp = FrameStamp();
  wait.until = Time::realtimeSinceStartupAsDouble() + static_cast<double>(w.seconds);
  return {};
}

Awaiter Routine::promise_type::await_transform(WaitUntil w) {
  wait = RoutineWait{};
  wait.kind = WaitKind::UNTIL;
  wait.stamp = FrameStamp();
  wait.predicate = std::move(w.predicate);
  return {};
}

Awaiter Routine::promise_type::await_transform(WaitWhile w) {
  wait = RoutineWait{};
  wait.kind = WaitKind::WHILE;
  wait.stamp = FrameStamp();
  wait.predicate = std::move(w.predicate);
  return {};
}

Awaiter Routine::promise_type::await_transform(Coroutine* other) {
  wait = RoutineWait{};
  if (!other || other->isDone()) return {true};
  wait.kind = WaitKind::ROUTINE;
  wait.stamp = FrameStamp();
  // Shared ownership keeps the awaited routine's object alive until this record is replaced.
  wait.other = other->shared_from_this();
  return {};
}

Awaiter Routine::promise_type::await_transform(Routine nested) {
  wait = RoutineWait{};
  // Without an owner the nested routine is never started; its frame is freed with `nested` and the
  // awaiting routine goes on.
  if (!owner || !nested.valid()) return {true};
  Coroutine* child = owner->StartCoroutine(std::move(nested));
  // If the child has already finished, this overload returns ready and nothing suspends.
  return await_transform(child);
}

Awaiter Routine::promise_type::await_transform(std::shared_ptr<AsyncOperation> operation) {
  wait = RoutineWait{};
  if (!operation || operation->isDone()) return {true};
  wait.kind = WaitKind::OPERATION;
  wait.stamp = FrameStamp();
  wait.operation = std::move(operation);
  return {};
}

Coroutine::~Coroutine() {
  if (handle_) handle_.destroy();
}

}  // namespace engine
