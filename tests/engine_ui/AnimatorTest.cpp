/*
 * Checks how an Animator moves through the states of its controller as frames run: triggers that
 * start transitions, events that call functions by name, poses handed to the object, and jumps
 * made with Play. The fixture builds an overlay with a listener and the transition controller,
 * while the later tests build smaller controllers of their own. Time passes through TestEngine, so
 * a trigger or a Play call is followed by frames before its effect is read. Results come from the
 * current state, the recorded calls and the log.
 */
#include "engine/Animator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/TestEngine.h"
#include "engine/Time.h"

namespace engine {
namespace {

// The scene transition's overlay: "StartTransition" covers the screen (telling the manager once
// covered), "FinishTransition" uncovers it.
std::shared_ptr<AnimatorController> TransitionController() {
  auto c = std::make_shared<AnimatorController>();
  AnimatorLayer layer;
  layer.states.push_back({"Idle", 1.0, true, 1.0f, "", {}, nullptr});
  // The second event sits at 0.3, the very end of this 0.3 s state, so it has to fire although the
  // state is just giving way to "Covered". Events find their function by its text, so the spelling
  // must be the same here, in Listener and in the expectations.
  layer.states.push_back({"Cover",
                          0.3,
                          false,
                          1.0f,
                          "Covered",
                          {{0.0, "PlayTransitionSound", ""}, {0.3, "OnNavigationCompeleted", ""}},
                          [](GameObject& o, float t) { o.transform.localScale.x = t; }});
  layer.states.push_back({"Covered", 1.0, true, 1.0f, "", {}, nullptr});
  layer.states.push_back({"Uncover", 0.3, false, 1.0f, "Idle", {}, nullptr});
  // "StartTransition" leads out of "Idle" alone; the test of a waiting trigger depends on that.
  layer.transitions = {{"StartTransition", "Idle", "Cover"}, {"FinishTransition", "", "Uncover"}};
  c->layers.push_back(layer);
  return c;
}

// Stands for the object's own behaviour that the animation events reach.
class Listener : public Behaviour {
 public:
  std::vector<std::pair<std::string, float>> calls;
  void Awake() override {
    // The lambda copies the pointer m, which stays valid after the loop because it points to a
    // string literal.
    for (const char* m : {"PlayTransitionSound", "OnNavigationCompeleted"})
      RegisterMessage(m, [this, m](const std::string&) { calls.push_back({m, Time::time()}); });
  }
};

class AnimatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    overlay = GameObject::Create("TransitionOverlay");
    listener = overlay->AddComponent<Listener>();
    animator = overlay->AddComponent<Animator>();
    animator->SetController(TransitionController());
    // The test bodies start after this frame and expect to find the animator in "Idle".
    engine.RunFrames(1);
  }
  TestEngine engine;
  GameObject* overlay = nullptr;
  Listener* listener = nullptr;
  Animator* animator = nullptr;
};

TEST_F(AnimatorTest, TriggersPlayTheTransitionAndEventsCallNamedMethods) {
  EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Idle"));
  animator->SetTrigger("StartTransition");
  // The frame that enters "Cover" also fires the event at 0.0. The event at 0.3 follows three
  // frames of 0.1 s later, in the fourth frame after the trigger, so the two recorded times differ
  // by 0.3.
  engine.RunFrames(1, 0.1);
  EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Cover"));
  ASSERT_EQ(listener->calls.size(), 1u);
  EXPECT_EQ(listener->calls[0].first, "PlayTransitionSound");
  EXPECT_FALSE(animator->IsTriggerSet("StartTransition"));

  engine.RunFrames(1, 0.1);
  EXPECT_EQ(listener->calls.size(), 1u);  // covered only after 0.3 s
  engine.RunFrames(2, 0.1);
  ASSERT_EQ(listener->calls.size(), 2u);
  EXPECT_EQ(listener->calls[1].first, "OnNavigationCompeleted");
  EXPECT_NEAR(listener->calls[1].second - listener->calls[0].second, 0.3, 1e-4);
  EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Covered"));
  // The pose function receives the share of the state that has played, not seconds, so the end of
  // the 0.3 s cover gives 1.
  EXPECT_FLOAT_EQ(overlay->transform.localScale.x, 1.0f);  // posed at the end of the cover

  animator->SetTrigger("FinishTransition");
  // Half a second outlasts the 0.3 s "Uncover", which then goes on to "Idle" without another
  // trigger. Neither state has events, so the count of calls stays at 2.
  engine.Advance(0.5, 0.1);
  EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Idle"));
  EXPECT_EQ(listener->calls.size(), 2u);
}

TEST_F(AnimatorTest, TriggerWaitsForAStateThatUsesIt) {
  animator->SetTrigger("StartTransition");
  animator->SetTrigger("StartTransition");  // set twice is one request
  engine.RunFrames(1, 0.1);
  EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Cover"));
  EXPECT_FALSE(animator->IsTriggerSet("StartTransition"));
  engine.Advance(1.0, 0.1);  // now "Covered": "StartTransition" leads nowhere from here
  animator->SetTrigger("StartTransition");
  engine.RunFrames(3, 0.1);
  EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Covered"));
  // A trigger that no transition takes up stays set across frames; it is cleared when a transition
  // uses it, as above.
  EXPECT_TRUE(animator->IsTriggerSet("StartTransition"));

  LogCapture log;
  animator->SetTrigger("NoSuchTrigger");
  EXPECT_FALSE(animator->IsTriggerSet("NoSuchTrigger"));
  EXPECT_TRUE(log.Contains(LogLevel::WARNING, "no trigger named NoSuchTrigger"));
}

TEST(AnimatorPlayTest, PlayHoldsAStateAtANormalisedTime) {
  TestEngine engine;
  GameObject* figure = GameObject::Create("RobotFigure");
  auto* animator = figure->AddComponent<Animator>();
  auto c = std::make_shared<AnimatorController>();
  AnimatorLayer layer;
  std::vector<float> poses;
  for (const char* name : {"Elbow-R-Extesion-Flexion", "Neck-Rotation"})
    layer.states.push_back(
        {name, 2.0, false, 0.0f, "", {}, [&poses](GameObject&, float t) { poses.push_back(t); }});
  c->layers.push_back(layer);
  animator->SetController(c);

  struct Case {
    const char* state;
    float at;
  };
  // The last two cases name the same state, so Play must also move the time within a state that is
  // already current.
  for (const Case& k : {Case{"Neck-Rotation", 0.25f}, Case{"Elbow-R-Extesion-Flexion", 0.0f},
                        Case{"Elbow-R-Extesion-Flexion", 0.5f}}) {
    animator->Play(k.state, 0, k.at);
    engine.RunFrames(2);
    AnimatorStateInfo info = animator->GetCurrentAnimatorStateInfo(0);
    EXPECT_TRUE(info.IsName(k.state));
    EXPECT_FLOAT_EQ(info.normalizedTime, k.at);  // speed 0: the figure does not run by itself
    ASSERT_FALSE(poses.empty());
    EXPECT_FLOAT_EQ(poses.back(), k.at);
  }
  LogCapture log;
  animator->Play("No-Such-State", 0, 0.1f);
  // An unknown name leaves the state of the last case in place and logs a warning.
  EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Elbow-R-Extesion-Flexion"));
  EXPECT_TRUE(log.Contains(LogLevel::WARNING, "no state named No-Such-State"));
}

TEST(AnimatorPlayTest, LoopingStateFiresItsEventOnEveryLoop) {
  TestEngine engine;
  GameObject* o = GameObject::Create("pulse");
  int beats = 0;
  struct Beat : Behaviour {
    int* count = nullptr;
  };
  auto* beat = o->AddComponent<Beat>();
  beat->RegisterMessage("OnBeat", [&beats](const std::string&) { ++beats; });
  auto* animator = o->AddComponent<Animator>();
  auto c = std::make_shared<AnimatorController>();
  c->layers.push_back(
      {"Base Layer", {{"Beat", 0.5, true, 1.0f, "", {{0.25, "OnBeat", ""}}, nullptr}}, {}, ""});
  animator->SetController(c);
  // The event lies 0.25 s into a 0.5 s loop, so 2 s hold four beats: at about 0.25, 0.75, 1.25 and
  // 1.75 s.
  engine.Advance(2.0, 0.05);
  EXPECT_EQ(beats, 4);
  Time::timeScale(0.0f);  // scaled animators stop with the game
  engine.Advance(1.0, 0.05);
  EXPECT_EQ(beats, 4);
  animator->updateMode = Animator::UpdateMode::UnscaledTime;
  // Unscaled time ignores the zero time scale, so this second holds two whole loops and adds two
  // beats.
  engine.Advance(1.0, 0.05);
  EXPECT_EQ(beats, 6);
}

}  // namespace
}  // namespace engine
