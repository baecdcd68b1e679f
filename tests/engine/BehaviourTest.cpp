/*
 * Checks when a component's lifetime methods run as objects are created, switched off and on,
 * destroyed, or fail in an update. Recorder components write the name of each call into a shared
 * Events list, which is then compared as a whole, so a missing, extra or misplaced call fails the
 * test. Frames are run by hand with a chosen length; a length of zero keeps FixedUpdate out of the
 * expected list.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "EventLog.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/TestEngine.h"

using namespace engine;
using enginetest::Events;
using enginetest::Recorder;

TEST(Behaviour, LifetimeCallsInOrderAndStartOnce) {
  Events events;  // outlives the engine, whose shutdown still reports
  TestEngine t;
  GameObject* o = GameObject::Create("o");
  o->AddComponent<Recorder>(events, "");
  EXPECT_EQ(events, (Events{"Awake", "OnEnable"}));

  t.RunFrames(1, 0.01);  // shorter than a fixed step
  // The two frames add up to 0.02 seconds, one fixed step, and FixedUpdate then comes before that
  // frame's Update.
  t.RunFrames(1, 0.01);  // the first fixed step falls due
  EXPECT_EQ(events, (Events{"Awake", "OnEnable", "Start", "Update", "LateUpdate", "FixedUpdate", "Update",
                            "LateUpdate"}));

  events.clear();
  o->SetActive(false);
  t.RunFrames(2);
  o->SetActive(true);
  // No time passes, so no fixed step can fall due and add a FixedUpdate to the list.
  t.RunFrames(1, 0.0);
  // Awake and Start are not repeated on re-activation.
  EXPECT_EQ(events, (Events{"OnDisable", "OnEnable", "Update", "LateUpdate"}));
}

TEST(Behaviour, InactiveObjectDefersAwakeUntilActivated) {
  Events events;  // outlives the engine, whose shutdown still reports
  TestEngine t;
  GameObject* parent = GameObject::Create("parent");
  GameObject* child = GameObject::Create("child", parent);
  parent->SetActive(false);
  // The child itself is active, but its parent is not, and that alone holds back Awake.
  child->AddComponent<Recorder>(events, "");
  t.RunFrames(2);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(child->activeSelf());
  EXPECT_FALSE(child->activeInHierarchy());

  parent->SetActive(true);
  t.RunFrames(1, 0.0);
  EXPECT_EQ(events, (Events{"Awake", "OnEnable", "Start", "Update", "LateUpdate"}));
}

TEST(Behaviour, DisabledBehaviourGetsNoUpdatesAndStartsWhenFirstEnabled) {
  Events events;  // outlives the engine, whose shutdown still reports
  TestEngine t;
  auto* r = GameObject::Create("o")->AddComponent<Recorder>(events, "");
  // Awake and OnEnable have already run inside AddComponent, so disabling adds an OnDisable. Start
  // has not run yet and stays pending until the component is enabled.
  r->enabled(false);
  t.RunFrames(3);
  EXPECT_EQ(events, (Events{"Awake", "OnEnable", "OnDisable"}));
  EXPECT_FALSE(r->isActiveAndEnabled());

  events.clear();
  r->enabled(true);
  t.RunFrames(1, 0.0);
  EXPECT_EQ(events, (Events{"OnEnable", "Start", "Update", "LateUpdate"}));
}

TEST(Behaviour, DestroyTakesEffectAtTheEndOfTheFrame) {
  Events events;  // outlives the engine, whose shutdown still reports
  TestEngine t;
  GameObject* parent = GameObject::Create("parent");
  GameObject* child = GameObject::Create("child", parent);
  parent->AddComponent<Recorder>(events, "p");
  child->AddComponent<Recorder>(events, "c");

  struct Destroyer : Behaviour {
    GameObject* target = nullptr;
    void Update() override { GameObject::Destroy(target); }
  };
  // Created last, so its Update follows those of parent and child, and both still record theirs in
  // this frame.
  GameObject::Create("destroyer")->AddComponent<Destroyer>()->target = parent;
  // Weak references can be asked after the frame whether the objects are gone, without keeping
  // them alive.
  std::weak_ptr<GameObject> parentRef = parent->weak(), childRef = child->weak();
  t.RunFrames(1, 0.0);
  // LateUpdate still runs in the frame of the Destroy call; the subtree goes after it.
  EXPECT_EQ(events, (Events{"p.Awake", "p.OnEnable", "c.Awake", "c.OnEnable", "p.Start", "c.Start",
                            "p.Update", "c.Update", "p.LateUpdate", "c.LateUpdate", "p.OnDisable",
                            "p.OnDestroy", "c.OnDisable", "c.OnDestroy"}));
  EXPECT_TRUE(parentRef.expired());
  EXPECT_TRUE(childRef.expired());
  EXPECT_FALSE(GameObject::IsValid(parent));
  EXPECT_EQ(GameObject::Find("child"), nullptr);
}

TEST(Behaviour, DestroyingOneComponentLeavesTheObject) {
  Events events;  // outlives the engine, whose shutdown still reports
  TestEngine t;
  GameObject* o = GameObject::Create("o");
  auto* r = o->AddComponent<Recorder>(events, "");
  t.RunFrames(1);
  events.clear();
  // Called between frames, so the component still gets the Update and LateUpdate of the next frame
  // before it is removed.
  GameObject::Destroy(r);
  t.RunFrames(1, 0.0);
  EXPECT_EQ(events, (Events{"Update", "LateUpdate", "OnDisable", "OnDestroy"}));
  EXPECT_TRUE(GameObject::IsValid(o));
  EXPECT_EQ(o->GetComponent<Recorder>(), nullptr);
}

TEST(Behaviour, AFailingUpdateIsLoggedAndOthersStillRun) {
  Events events;  // outlives the engine, whose shutdown still reports
  TestEngine t;
  LogCapture log;
  struct Failing : Behaviour {
    void Update() override { throw std::runtime_error("broken wire"); }
  };
  GameObject::Create("bad")->AddComponent<Failing>();
  GameObject::Create("good")->AddComponent<Recorder>(events, "");
  t.RunFrames(2, 0.0);
  // Two failures in two frames show that the component stays enabled after an exception and is
  // called again.
  EXPECT_EQ(log.Count("Update of \"bad\" failed: broken wire"), 2);
  EXPECT_EQ(std::count(events.begin(), events.end(), "Update"), 2);
}
