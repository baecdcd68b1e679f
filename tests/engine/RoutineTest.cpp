/*
 * Drives routines frame by frame and checks when each kind of wait ends and what ends a routine
 * early. A behaviour on a GameObject starts each routine, RunFrames advances time by a chosen
 * step, and most routines report progress to variables of the test through pointers or reference
 * captures. StartCoroutine runs the body at once up to its first wait, so frames are counted from
 * the one in which it was called. The Coroutine handle it returns serves to stop a routine, await
 * it or ask whether it is done.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <stdexcept>

#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/SceneManager.h"
#include "engine/TestEngine.h"
#include "engine/Time.h"

using namespace engine;

namespace {

struct Host : Behaviour {};

// Sets a flag when the routine's frame is destroyed, finished or not.
struct FrameGuard {
  // Shared with the test, so the flag can still be read after the frame that set it is gone.
  std::shared_ptr<bool> destroyed;
  ~FrameGuard() { *destroyed = true; }
};

// The frame number is written only after the wait ends, so the caller's initial -1 means still
// waiting. The first two arguments are copied into the coroutine frame, but resumedFrame is a
// plain pointer whose target must outlive the routine.
Routine WaitThenMark(RoutineWait kind, double seconds, int* resumedFrame) {
  switch (kind.kind) {
    case WaitKind::SECONDS:
      co_await WaitForSeconds(static_cast<float>(seconds));
      break;
    case WaitKind::SECONDS_REALTIME:
      co_await WaitForSecondsRealtime(static_cast<float>(seconds));
      break;
    default:
      co_await NextFrame();
      break;
  }
  *resumedFrame = Time::frameCount();
}

// The loop has no exit, so the flag turns true only when the frame is destroyed from outside while
// suspended.
Routine Ticker(int* ticks, std::shared_ptr<bool> gone) {
  FrameGuard guard{std::move(gone)};
  for (;;) {
    co_await NextFrame();
    ++*ticks;
  }
}

// Only kind is set, as WaitThenMark reads nothing else from it.
RoutineWait Kind(WaitKind k) {
  RoutineWait w;
  w.kind = k;
  return w;
}

}  // namespace

TEST(Routine, TimedWaitsEndOnTheFirstFrameAtOrAfterTheirTime) {
  struct Case {
    WaitKind kind;
    double seconds;
    double frameSeconds;
    float timeScale;
    int expectedFrames;  // frames after the start frame
  };
  const std::array cases{
      Case{WaitKind::SECONDS, 1.0, 1.0 / 60, 1.0f, 60},
      Case{WaitKind::SECONDS, 1.0, 0.25, 1.0f, 4},           // lands exactly on 1 s
      Case{WaitKind::SECONDS, 1.0, 0.3, 1.0f, 4},            // 0.9 s is short, 1.2 s ends it
      Case{WaitKind::SECONDS, 1.0, 0.1, 0.5f, 20},           // scaled: 2 s of real time
      Case{WaitKind::SECONDS, 0.0, 0.1, 1.0f, 1},            // still waits for the next frame
      Case{WaitKind::SECONDS_REALTIME, 1.0, 0.1, 0.0f, 10},  // real time runs while paused
      Case{WaitKind::NEXT_FRAME, 0.0, 0.1, 0.0f, 1},
  };
  for (const Case& c : cases) {
    TestEngine t;
    auto* host = GameObject::Create("host")->AddComponent<Host>();
    t.RunFrames(1, c.frameSeconds);
    Time::timeScale(c.timeScale);
    int startFrame = Time::frameCount();
    int resumed = -1;
    host->StartCoroutine(WaitThenMark(Kind(c.kind), c.seconds, &resumed));
    // Stops one frame short of the expected end. At half speed, 19 frames of 0.1 s make 0.95 s of
    // scaled time, so a 1 s wait must still be pending; the 20th frame completes it.
    t.RunFrames(c.expectedFrames - 1, c.frameSeconds);
    EXPECT_EQ(resumed, -1) << "ended early: kind " << static_cast<int>(c.kind) << ", frame "
                           << c.frameSeconds;
    t.RunFrames(1, c.frameSeconds);
    EXPECT_EQ(resumed, startFrame + c.expectedFrames)
        << "kind " << static_cast<int>(c.kind) << ", frame " << c.frameSeconds << ", scale " << c.timeScale;
  }
}

TEST(Routine, WaitUntilAndWaitWhileFollowTheirCondition) {
  TestEngine t;
  auto* host = GameObject::Create("host")->AddComponent<Host>();
  bool ready = false;
  int untilFrame = -1, whileFrame = -1;
  // StartCoroutine is given the lambda itself, not the Routine it makes: a coroutine lambda
  // reaches its captures through the closure object, which therefore has to live as long as the
  // routine.
  host->StartCoroutine([&]() -> Routine {
    co_await WaitUntil([&] { return ready; });
    untilFrame = Time::frameCount();
  });
  host->StartCoroutine([&]() -> Routine {
    co_await WaitWhile([&] { return !ready; });
    whileFrame = Time::frameCount();
  });
  t.RunFrames(5);
  EXPECT_EQ(untilFrame, -1);
  EXPECT_EQ(whileFrame, -1);
  // Set between frames, so the change is first seen in the sixth frame, by both routines.
  ready = true;
  t.RunFrames(1);
  EXPECT_EQ(untilFrame, 6);
  EXPECT_EQ(whileFrame, 6);
}

TEST(Routine, APredicateOwningStateIsReleasedOnceWhenItsObjectGoes) {
  // A predicate that owns what it reads is named before the co_await (see SafeInCoAwait).
  auto state = std::make_shared<int>(0);
  {
    // The inner scope ends the engine too, so the checks after it see what remains once both
    // object and engine are gone.
    TestEngine t;
    GameObject* object = GameObject::Create("host");
    auto* host = object->AddComponent<Host>();
    host->StartCoroutine([state]() -> Routine {
      auto ready = [state] { return *state > 0; };
      co_await WaitUntil(ready);
      *state = 2;
    });
    t.RunFrames(3);
    GameObject::Destroy(object);
    t.RunFrames(2);
  }
  // Still 0, so the body never got past its wait. A count of 1 means that the copies held by the
  // closure and by the predicate have been released.
  EXPECT_EQ(*state, 0);
  EXPECT_EQ(state.use_count(), 1);
}

TEST(Routine, WaitForFixedUpdateResumesOncePerFixedStepAndNeverWhilePaused) {
  TestEngine t;
  auto* host = GameObject::Create("host")->AddComponent<Host>();
  int steps = 0;
  host->StartCoroutine([&]() -> Routine {
    for (;;) {
      co_await WaitForFixedUpdate();
      ++steps;
    }
  });
  // 10 frames of 0.05 s make 0.5 s, and 25 steps in that time means 0.02 s each, so a frame can
  // hold more than one step and the routine must resume for each.
  t.RunFrames(10, 0.05);  // 25 fixed steps
  EXPECT_EQ(steps, 25);
  Time::timeScale(0.0f);
  t.RunFrames(10, 0.05);
  EXPECT_EQ(steps, 25);
}

TEST(Routine, WaitsForAnotherRoutineAndForASceneLoad) {
  TestEngine t;
  SceneManager::Register("Next", [] { GameObject::Create("built"); });
  auto* host = GameObject::Create("host")->AddComponent<Host>();
  // The single load below would otherwise destroy the host and, with it, the routine that waits
  // for the load.
  GameObject::DontDestroyOnLoad(host->gameObject());
  std::vector<std::string> steps;
  Coroutine* inner = host->StartCoroutine([&]() -> Routine {
    co_await WaitForSeconds(0.5f);
    steps.push_back("inner done");
  });
  host->StartCoroutine([&, inner]() -> Routine {
    co_await inner;
    steps.push_back("waited for inner at " + std::to_string(Time::frameCount()));
    // The temporary closure lives until the whole co_await expression ends, so its captures stay
    // valid while the nested routine is suspended.
    co_await [&]() -> Routine {
      co_await NextFrame();
      steps.push_back("nested");
    }();
    co_await SceneManager::LoadSceneAsync("Next");
    // Finding the object shows that the scene's build function ran before the wait ended.
    steps.push_back(GameObject::Find("built") ? "scene ready" : "scene missing");
  });
  // 0.5 s at 60 frames a second is 30 frames, and the outer routine goes on in the same frame in
  // which inner ends.
  t.RunFrames(30, 1.0 / 60);
  ASSERT_GE(steps.size(), 1u);
  t.RunFrames(10, 1.0 / 60);
  EXPECT_EQ(steps,
            (std::vector<std::string>{"inner done", "waited for inner at 30", "nested", "scene ready"}));
  EXPECT_TRUE(inner->isDone());
}

TEST(Routine, AFailingRoutineIsLoggedAndEndsAlone) {
  TestEngine t;
  LogCapture log;
  auto* host = GameObject::Create("host")->AddComponent<Host>();
  int ticks = 0;
  Coroutine* bad = host->StartCoroutine([]() -> Routine {
    co_await NextFrame();
    throw std::runtime_error("no sensor");
  });
  host->StartCoroutine([&]() -> Routine {
    for (;;) {
      ++ticks;
      co_await NextFrame();
    }
  });
  t.RunFrames(3);
  EXPECT_TRUE(log.Contains(LogLevel::ERROR, "Routine on \"host\" failed: no sensor"));
  EXPECT_TRUE(bad->isDone());
  // One tick at the start plus one for each of the three frames: the exception did not disturb the
  // other routine on the same host.
  EXPECT_EQ(ticks, 4);
}

TEST(Routine, DeactivatingOrDestroyingTheObjectEndsItsRoutinesDisablingDoesNot) {
  enum class Action { DISABLE_BEHAVIOUR, DEACTIVATE_OBJECT, DEACTIVATE_PARENT, DESTROY_OBJECT };
  struct Case {
    Action action;
    bool keepsRunning;
  };
  const std::array cases{Case{Action::DISABLE_BEHAVIOUR, true}, Case{Action::DEACTIVATE_OBJECT, false},
                         Case{Action::DEACTIVATE_PARENT, false}, Case{Action::DESTROY_OBJECT, false}};
  for (const Case& c : cases) {
    TestEngine t;
    GameObject* parent = GameObject::Create("parent");
    GameObject* o = GameObject::Create("o", parent);
    auto* host = o->AddComponent<Host>();
    auto frameGone = std::make_shared<bool>(false);
    int ticks = 0;
    Coroutine* routine = host->StartCoroutine(Ticker(&ticks, frameGone));
    t.RunFrames(2);
    ASSERT_EQ(ticks, 2);
    switch (c.action) {
      case Action::DISABLE_BEHAVIOUR:
        host->enabled(false);
        break;
      case Action::DEACTIVATE_OBJECT:
        o->SetActive(false);
        break;
      case Action::DEACTIVATE_PARENT:
        parent->SetActive(false);
        break;
      case Action::DESTROY_OBJECT:
        GameObject::Destroy(o);
        break;
    }
    t.RunFrames(3);
    int action = static_cast<int>(c.action);
    if (c.keepsRunning) {
      EXPECT_EQ(ticks, 5) << action;
      EXPECT_FALSE(*frameGone) << action;
      // The handle is read only in this branch. Where the routine was ended, the shared flag is
      // the evidence, and it does not depend on the host still existing.
      EXPECT_FALSE(routine->isDone()) << action;
    } else {
      // Destroying ends it at the end of the frame, after this frame's resume.
      EXPECT_EQ(ticks, c.action == Action::DESTROY_OBJECT ? 3 : 2) << action;
      EXPECT_TRUE(*frameGone) << action;
    }
    if (c.action == Action::DEACTIVATE_OBJECT) {
      o->SetActive(true);
      t.RunFrames(2);
      EXPECT_EQ(ticks, 2) << "a routine ended by deactivation does not come back";
    }
  }
}

TEST(Routine, StopOneStopAllAndStaleHandles) {
  TestEngine t;
  auto* host = GameObject::Create("host")->AddComponent<Host>();
  int a = 0, b = 0, c = 0;
  // Captures nothing: the pointer is a parameter, copied into the coroutine frame, so the routine
  // does not depend on the lambda object.
  auto counter = [](int* n) -> Routine {
    for (;;) {
      co_await NextFrame();
      ++*n;
    }
  };
  Coroutine* ra = host->StartCoroutine(counter(&a));
  host->StartCoroutine(counter(&b));
  Coroutine* finished = host->StartCoroutine([]() -> Routine { co_return; });
  // The body ran to its end inside StartCoroutine without suspending, so it is done before any
  // frame runs.
  EXPECT_TRUE(finished->isDone());
  t.RunFrames(2);
  host->StopCoroutine(ra);
  host->StopCoroutine(finished);  // harmless
  host->StopCoroutine(nullptr);
  host->StartCoroutine(counter(&c));
  t.RunFrames(2);
  // The first was stopped after two frames, the second ran through all four, and the third joined
  // for the last two.
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 4);
  EXPECT_EQ(c, 2);
  host->StopAllCoroutines();
  t.RunFrames(2);
  EXPECT_EQ(b, 4);
  EXPECT_EQ(c, 2);
}

TEST(Routine, StartIsRefusedOnAnInactiveObject) {
  TestEngine t;
  LogCapture log;
  GameObject* o = GameObject::Create("sleeping");
  auto* host = o->AddComponent<Host>();
  o->SetActive(false);
  // A refused start gives a null handle, so a caller that wants to use the handle has to check it
  // first.
  EXPECT_EQ(host->StartCoroutine([]() -> Routine { co_await NextFrame(); }), nullptr);
  EXPECT_TRUE(log.Contains(LogLevel::WARNING, "Routine on \"sleeping\" not started"));
}

TEST(Routine, ARoutineThatStopsItselfEndsAtItsNextWait) {
  TestEngine t;
  auto* host = GameObject::Create("host")->AddComponent<Host>();
  int after = 0;
  host->StartCoroutine([&]() -> Routine {
    co_await NextFrame();
    host->StopAllCoroutines();
    ++after;  // runs: a routine ends when it next suspends
    co_await NextFrame();
    ++after;
  });
  t.RunFrames(3);
  // The second increment is not reached, because the stopped routine ends at the wait before it.
  EXPECT_EQ(after, 1);
}

namespace {

// A loop that waits 0.03 s of real time, ticks, then starts a fresh copy of itself and ends.
struct TickLoop : Behaviour {
  int ticks = 0;
  void Start() override { StartCoroutine(Loop()); }
  Routine Loop() {
    co_await WaitForSecondsRealtime(0.03f);
    ++ticks;
    // Each tick starts a new routine on the same behaviour while the current one is still
    // finishing, so the behaviour must cope with an addition during its own resume pass.
    StartCoroutine(Loop());
  }
};

}  // namespace

TEST(Routine, ASelfRestartingLoopTicksAtMostOncePerFrameWithBoundedRecords) {
  TestEngine t;
  auto* loop = GameObject::Create("DeviceManager")->AddComponent<TickLoop>();
  // Lets Start run, so that the first wait begins in this frame and the next 4000 frames divide
  // evenly into pairs of 33.3 ms.
  t.RunFrames(1, 1.0 / 60);
  t.RunFrames(4000, 1.0 / 60);  // 30 ms waits end on every second 60 Hz frame
  EXPECT_EQ(loop->ticks, 2000);
  t.RunFrames(100, 0.1);  // slow frames: one tick per frame
  // A restarted wait counts from the frame that started it, so a 100 ms frame gives one tick
  // although three waits would fit: 2000 + 100.
  EXPECT_EQ(loop->ticks, 2100);
  // About 2100 routines have been started by now, so the bound holds only if the records of
  // finished ones do not pile up.
  EXPECT_LE(loop->coroutineRecordCount(), 512u);
}
