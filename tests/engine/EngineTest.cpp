/*
 * Checks the order of the phases within a frame and the ways in which the main loop ends. The
 * order test gathers posted work, component methods, coroutines, physics and drawing in one list
 * and compares it frame by frame. The loop tests call Run with a limit on the frames and show that
 * a quit request lets the current frame finish.
 */
#include <gtest/gtest.h>

#include <thread>

#include "EventLog.h"
#include "engine/App.h"
#include "engine/Dispatcher.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/TestEngine.h"
#include "engine/Time.h"

using namespace engine;
using enginetest::Events;
using enginetest::Recorder;

namespace {

// Adds coroutines to the recorded calls, each noting the point in the frame at which its wait
// ends.
struct Phases : Recorder {
  using Recorder::Recorder;
  void Start() override {
    Recorder::Start();
    // Started in a frame of zero length, so it stays waiting until the next frame brings a fixed
    // step.
    StartCoroutine(Watch(WaitKind::FIXED_UPDATE));
  }
  void Update() override {
    Recorder::Update();
    // The second frame is the one whose events are compared first; the next-frame wait begun here
    // ends in the third.
    if (Time::frameCount() == 2) {
      StartCoroutine(Watch(WaitKind::NEXT_FRAME));
      StartCoroutine(Watch(WaitKind::END_OF_FRAME));
    }
  }
  Routine Watch(WaitKind kind) {
    if (kind == WaitKind::FIXED_UPDATE) {
      co_await WaitForFixedUpdate();
      Note("routine.fixed");
    } else if (kind == WaitKind::END_OF_FRAME) {
      co_await WaitForEndOfFrame();
      Note("routine.endOfFrame");
    } else {
      co_await NextFrame();
      Note("routine.nextFrame");
    }
  }
};

}  // namespace

TEST(Engine, FrameRunsItsPhasesInOrder) {
  Events events;  // outlives the engine, whose shutdown still reports
  TestEngine t;
  GameObject::Create("o")->AddComponent<Phases>(events, "");
  // to_string gives "0.020000", and the first four characters leave "0.02".
  t.engine().SetPhysicsStep(
      [&](float dt) { events.push_back("physics " + std::to_string(dt).substr(0, 4)); });
  t.engine().SetDrawHook([&] { events.push_back("draw"); });
  t.RunFrames(1, 0.0);
  MainThreadDispatcher::Post([&] { events.push_back("posted"); });
  events.clear();

  t.RunFrames(1, 0.02);  // one fixed step
  EXPECT_EQ(events, (Events{"posted", "FixedUpdate", "routine.fixed", "physics 0.02", "Update", "LateUpdate",
                            "routine.endOfFrame", "draw"}));
  events.clear();
  t.RunFrames(1, 0.0);
  EXPECT_EQ(events, (Events{"Update", "routine.nextFrame", "LateUpdate", "draw"}));
}

TEST(Engine, QuitEndsTheLoopAfterTheFrame) {
  TestEngine t;
  struct Quitter : Behaviour {
    int updates = 0;
    int lateUpdates = 0;
    void Update() override {
      if (++updates == 3) App::Quit();
    }
    void LateUpdate() override { ++lateUpdates; }
  };
  auto* q = GameObject::Create("q")->AddComponent<Quitter>();
  // A high target rate keeps the real waiting between frames short.
  t.engine().targetFrameRate(1000.0);
  // The 100 is only an upper limit that keeps the test finite if the quit request has no effect.
  t.engine().Run(100);
  EXPECT_EQ(q->updates, 3);
  EXPECT_EQ(q->lateUpdates, 3);
  EXPECT_TRUE(App::quitRequested());
}

TEST(Engine, RunStopsAfterTheGivenFrames) {
  TestEngine t;
  t.engine().targetFrameRate(1000.0);
  t.engine().Run(5);
  EXPECT_EQ(Time::frameCount(), 5);
  EXPECT_FALSE(App::quitRequested());
}

TEST(Engine, ASignalEndsTheLoopAfterTheCurrentFrame) {
  TestEngine t;
  t.engine().targetFrameRate(1000.0);
  // The request is made and the thread joined before the loop starts, and Run still completes one
  // frame before it stops.
  std::thread([] { Engine::RequestQuitFromSignal(); }).join();
  t.engine().Run(100);
  EXPECT_EQ(Time::frameCount(), 1);
  EXPECT_TRUE(t.engine().quitRequested());
}
