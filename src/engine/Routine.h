#pragma once
// Routines: C++20 coroutines that a behaviour runs across frames, as a common game engine's
// coroutines. They run on the main thread only, resumed by the engine at fixed points of the
// frame. A routine keeps no reference to a temporary: a lambda coroutine's captures die with the
// lambda, so pass what it needs as parameters, or start it with StartCoroutine(lambda), which
// keeps the lambda alive as long as the routine runs.

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace engine {

class Behaviour;
class Coroutine;
class AsyncOperation;
namespace detail {
struct EngineState;
}

// Resume after the next frame's Update.
struct NextFrame {};
// Resume after the next fixed step's FixedUpdate (never while timeScale is 0).
struct WaitForFixedUpdate {};
// Resume at the end of this frame, after LateUpdate.
struct WaitForEndOfFrame {};
// Resume on the first frame at or after `seconds` of scaled time.
struct WaitForSeconds {
  explicit WaitForSeconds(float s) : seconds(s) {}
  float seconds;
};
// Resume on the first frame at or after `seconds` of real time (ignores timeScale).
struct WaitForSecondsRealtime {
  explicit WaitForSecondsRealtime(float s) : seconds(s) {}
  float seconds;
};
// GCC 12 destroys a temporary closure written inside a co_await operand twice. That is harmless
// for a closure that owns nothing (captures of `this`, references, plain pointers) and fatal for
// one that owns something (a shared_ptr, a string), so such a predicate must be named first:
//   auto ready = [state] { return state->done; };
//   co_await engine::WaitUntil(ready);
template <class F>
inline constexpr bool SafeInCoAwait =
    std::is_lvalue_reference_v<F> || std::is_trivially_destructible_v<std::remove_cvref_t<F>> ||
    std::is_same_v<std::remove_cvref_t<F>, std::function<bool()>>;

// Resume on the first later frame on which the predicate holds (checked after Update).
// The constraint keeps copies and moves away from the constructor (the checker reads only
// enable_if, hence the NOLINT).
struct WaitUntil {
  template <class F>
  requires std::is_invocable_r_v<bool, F&>
  explicit WaitUntil(F&& p)  // NOLINT(bugprone-forwarding-reference-overload)
      : predicate(std::forward<F>(p)) {
    static_assert(SafeInCoAwait<F>,
                  "name the predicate before co_await: GCC 12 destroys a closure "
                  "written inside a co_await twice, which frees what it captured");
  }
  std::function<bool()> predicate;
};
// Resume on the first later frame on which the predicate no longer holds.
struct WaitWhile {
  template <class F>
  requires std::is_invocable_r_v<bool, F&>
  explicit WaitWhile(F&& p)  // NOLINT(bugprone-forwarding-reference-overload)
      : predicate(std::forward<F>(p)) {
    static_assert(SafeInCoAwait<F>,
                  "name the predicate before co_await: GCC 12 destroys a closure "
                  "written inside a co_await twice, which frees what it captured");
  }
  std::function<bool()> predicate;
};

enum class WaitKind {
  NONE = 0,
  NEXT_FRAME = 1,
  FIXED_UPDATE = 2,
  END_OF_FRAME = 3,
  SECONDS = 4,
  SECONDS_REALTIME = 5,
  UNTIL = 6,
  WHILE = 7,
  ROUTINE = 8,
  OPERATION = 9,
};

// What a suspended routine waits for; filled by the awaited value, read by the engine.
struct RoutineWait {
  WaitKind kind = WaitKind::NONE;
  // The phase counter at suspension: a wait resumes only in a later run of its phase.
  std::uint64_t stamp = 0;
  double until = 0.0;
  std::function<bool()> predicate;
  std::shared_ptr<Coroutine> other;
  std::shared_ptr<AsyncOperation> operation;
};

class Routine {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct Awaiter {
    bool ready = false;
    bool await_ready() const noexcept { return ready; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept {}
  };

  struct promise_type {
    RoutineWait wait;
    std::exception_ptr exception;
    Behaviour* owner = nullptr;

    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    // Kept suspended at the end so the engine sees `done()` and frees the frame itself.
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { exception = std::current_exception(); }

    Awaiter await_transform(NextFrame);
    Awaiter await_transform(WaitForFixedUpdate);
    Awaiter await_transform(WaitForEndOfFrame);
    Awaiter await_transform(WaitForSeconds w);
    Awaiter await_transform(WaitForSecondsRealtime w);
    Awaiter await_transform(WaitUntil w);
    Awaiter await_transform(WaitWhile w);
    // Waits for a routine started with StartCoroutine to finish.
    Awaiter await_transform(Coroutine* other);
    // Starts the routine on the same behaviour and waits for it to finish.
    Awaiter await_transform(Routine nested);
    // Waits for a scene load or unload to complete.
    Awaiter await_transform(std::shared_ptr<AsyncOperation> operation);
  };

  Routine() = default;
  Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Routine& operator=(Routine&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() { Reset(); }

  bool valid() const { return static_cast<bool>(handle_); }
  // Hands the frame over (to a Coroutine); the Routine no longer owns it.
  Handle Release() { return std::exchange(handle_, {}); }

 private:
  explicit Routine(Handle h) : handle_(h) {}
  void Reset() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  Handle handle_;
};

// A running routine, as StartCoroutine returns it. Owned by its behaviour, the engine and whatever
// waits on it. The pointer stays valid while the routine runs and for at least the behaviour's
// next 256 finished routines after it ends, so StopCoroutine with a recently finished routine's
// pointer is harmless.
class Coroutine : public std::enable_shared_from_this<Coroutine> {
 public:
  ~Coroutine();
  Coroutine(const Coroutine&) = delete;
  Coroutine& operator=(const Coroutine&) = delete;

  bool isDone() const { return done_; }
  Behaviour* owner() const { return owner_; }

 private:
  friend class Behaviour;
  friend class Engine;
  friend struct detail::EngineState;
  friend struct Routine::promise_type;
  Coroutine() = default;

  Routine::Handle handle_;
  std::shared_ptr<void> keepAlive_;  // the callable a lambda routine was made from
  Behaviour* owner_ = nullptr;
  std::uint64_t serial_ = 0;  // start order
  bool running_ = false;      // inside resume(): the frame must not be destroyed now
  bool stopRequested_ = false;
  bool done_ = false;
};

}  // namespace engine
