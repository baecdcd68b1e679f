/*
 * Exercises the path from an exercise identifier to a moving figure: the identifier selects an
 * animation name, and the controller turns a slider value or position callback into a time within
 * that animation. RobotMirror is a singleton shared by test and controller, and the SetupTest
 * constructor resets it, so each test starts without an exercise. The controller applies its
 * inputs while frames run, so the figure tests set state, run a frame and then read the animator,
 * pose or transform.
 */
#include "screens/setup/RobotMirror.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "SetupFixture.h"
#include "engine/Settings.h"
#include "engine/World.h"
#include "screens/setup/RobotFigure.h"
#include "screens/setup/RobotMirrorController.h"

namespace OrvelConnect::testing {
namespace {

using RobotMirrorTest = SetupTest;

TEST_F(RobotMirrorTest, ExerciseIdentifiersChooseTheirAnimation) {
  RobotMirror* mirror = RobotMirror::instance();
  EXPECT_EQ(mirror, RobotMirror::instance());
  EXPECT_FALSE(mirror->HasExercise());
  EXPECT_EQ("", mirror->animationName());
  struct Case {
    const char* id;
    const char* animation;
    bool hasExercise;
  };
  // Each row follows the one before: unknown identifiers keep the animation shown before.
  const std::array<Case, 9> cases{{
      {"20", "", true},
      {"1", "Elbow-R-Extesion-Flexion", true},
      {"16", "Neck-Extension-Flexion", true},
      {"36", "Neck-Extension-Flexion", true},
      {"20", "Neck-Extension-Flexion", true},
      {"31", "Ankle-L-Plantar-Dorsi Flexion", true},
      {"40", "Ankle-L-Plantar-Dorsi Flexion", false},
      {"0", "Ankle-L-Plantar-Dorsi Flexion", false},
      {"39", "Finger-L-Extesion-Flexion", true},
  }};
  for (const Case& c : cases) {
    // "20" comes up twice to show that it changes no animation: the first time the name stays
    // empty, after "36" it stays "Neck-Extension-Flexion".
    mirror->SetExercise(c.id);
    EXPECT_EQ(c.animation, mirror->animationName()) << c.id;
    EXPECT_EQ(c.hasExercise, mirror->HasExercise()) << c.id;
    // The identifier is kept even when HasExercise is false, as for "40" and "0". An unset
    // optional would read as an empty string, which matches no row.
    EXPECT_EQ(c.id, mirror->exerciseID.value_or("")) << c.id;
  }
  // The last row left HasExercise true, so this shows that an identifier past the end takes it
  // back to false.
  mirror->SetExercise("41");
  EXPECT_FALSE(mirror->HasExercise());
}

TEST_F(RobotMirrorTest, OfflineModeHasNoExercise) {
  RobotMirror::instance()->SetExercise("3");
  ASSERT_TRUE(RobotMirror::instance()->HasExercise());
  // The exercise set above stays in place, so the answer changes through the offline callback
  // alone. The fixture's destructor resets ShellLink, which keeps this callback out of later
  // tests.
  ShellLink::instance().offlineMode = [] { return true; };
  EXPECT_FALSE(RobotMirror::instance()->HasExercise());
}

TEST_F(RobotMirrorTest, TheTableHasThirtyEightIdentifiersAndEveryNameIsAFigureState) {
  std::set<std::string> names;
  int identifiers = 0;
  // The range starts at 0 and runs on to 45 so that entries outside the expected identifiers would
  // raise the count.
  for (int id = 0; id <= 45; ++id)
    if (auto animation = RobotMirror::AnimationFor(std::to_string(id))) {
      ++identifiers;
      names.emplace(*animation);
      // "20" has no animation although HasExercise accepts it, as the first test shows.
      EXPECT_NE(20, id);
    }
  EXPECT_EQ(38, identifiers);
  const auto controller = RobotFigure::Controller();
  ASSERT_EQ(1u, controller->layers.size());
  std::set<std::string> states;
  for (const auto& state : controller->layers[0].states) states.insert(state.name);
  // Comparing sets checks both directions: a table name without a state fails, and so does a state
  // that no identifier uses. Identifiers sharing an animation count once.
  EXPECT_EQ(names, states);
}

TEST_F(RobotMirrorTest, EnabledIsStoredAsAnInteger) {
  RobotMirror* mirror = RobotMirror::instance();
  EXPECT_TRUE(mirror->IsEnabled());
  struct Case {
    int stored;
    bool enabled;
  };
  // The 2 shows that just the value 1 means enabled, not any nonzero number.
  for (const Case c : std::array<Case, 3>{{{0, false}, {1, true}, {2, false}}}) {
    engine::Settings::SetInt(RobotMirror::ENABLED_KEY, c.stored);
    EXPECT_EQ(c.enabled, mirror->IsEnabled()) << c.stored;
  }
  mirror->IsEnabled(true);
  // The default of -1 tells a missing key apart from a stored 0.
  EXPECT_EQ(1, engine::Settings::GetInt(RobotMirror::ENABLED_KEY, -1));
  mirror->IsEnabled(false);
  EXPECT_EQ(0, engine::Settings::GetInt(RobotMirror::ENABLED_KEY, -1));
}

TEST_F(RobotMirrorTest, TheSliderScrubsTheFigureForwardOrReversed) {
  engine::GameObject* figure = RobotFigure::Build();
  engine::GameObject* holder = engine::GameObject::Create("MirrorSlider");
  auto* slider = holder->AddComponent<engine::Slider>();
  slider->minValue(-1.0f);
  slider->maxValue(1.0f);
  auto* controller = engine::GameObject::Create("Mirror")->AddComponent<RobotMirrorController>();
  controller->slider = slider;
  controller->animatorLimbs = figure->GetComponent<engine::Animator>();
  engine.RunFrames(1);

  // Without an animation the controller leaves the figure alone.
  slider->value(1.0f);
  engine.RunFrames(2);
  // The slider has already been moved to 1, which would give time 0.5 if an exercise were set.
  EXPECT_EQ(0.0f, controller->animatorLimbs->GetCurrentAnimatorStateInfo(0).normalizedTime);
  RobotMirror::instance()->SetExercise("1");
  struct Case {
    float value;
    bool reversed;
    float time;
    float elbow;
  };
  // The slider range -1 to 1 covers the first half of the animation: time is (value + 1) / 4, or
  // (1 - value) / 4 when reversed. Value 0 gives 0.25, and the elbow is then midway between 5 and
  // 135 degrees, at 70.
  for (const Case c : std::array<Case, 5>{{{-1, false, 0.0f, 5},
                                           {1, false, 0.5f, 135},
                                           {0, false, 0.25f, 70},
                                           {-1, true, 0.5f, 135},
                                           {1, true, 0.0f, 5}}}) {
    slider->value(c.value);
    RobotMirror::instance()->IsReversed(c.reversed);
    engine.RunFrames(1);
    const auto info = controller->animatorLimbs->GetCurrentAnimatorStateInfo(0);
    EXPECT_EQ("Elbow-R-Extesion-Flexion", info.name);
    EXPECT_NEAR(c.time, info.normalizedTime, 1e-5f) << c.value << " " << c.reversed;
    // The right elbow is the one that bends; the left arm stays straight.
    const RobotPose& pose = figure->GetComponent<RobotFigure>()->pose();
    EXPECT_NEAR(c.elbow, pose.arms[0].elbowFlexion, 0.01f) << c.value << " " << c.reversed;
    EXPECT_EQ(0.0f, pose.arms[1].elbowFlexion);
  }
  // The game's own position bar drives it the same way.
  controller->slider = nullptr;
  // The callback is used once the slider is null. The last row left the time at 0, so reaching 0.5
  // proves that the callback's value 1 was applied.
  controller->normalizedPosition = [] { return 1.0f; };
  RobotMirror::instance()->IsReversed(false);
  engine.RunFrames(1);
  EXPECT_NEAR(0.5f, controller->animatorLimbs->GetCurrentAnimatorStateInfo(0).normalizedTime, 1e-5f);
}

TEST_F(RobotMirrorTest, WithoutAPictureTheFigureStandsInTheWorldOverItsView) {
  engine::GameObject* eye = engine::GameObject::Create("Main Camera");
  eye->tag = "MainCamera";
  auto* camera = eye->AddComponent<engine::Camera>();
  camera->orthographicSize = 5.0f;
  engine::GameObject* view = engine::GameObject::Create("View");
  // The right half of the screen, full height.
  view->AddComponent<engine::RectTransform>()->rect = {960, 0, 960, 1080};
  engine::GameObject* figure = RobotFigure::Build();
  auto* controller = engine::GameObject::Create("Mirror")->AddComponent<RobotMirrorController>();
  controller->animatorLimbs = figure->GetComponent<engine::Animator>();
  controller->view = engine::RectTransform::Of(view);
  engine.RunFrames(1);
  // The view's centre is x = 960 + 960 / 2 = 1440 of 1920, or 0.75 of the screen width, and half
  // its height.
  const engine::Vector3 centre = camera->ViewportToWorldPoint({0.75f, 0.5f});
  EXPECT_NEAR(centre.x, figure->transform.position.x, 1e-4f);
  EXPECT_NEAR(centre.y, figure->transform.position.y, 1e-4f);
  // Nine tenths of the view's height.
  EXPECT_NEAR(10.0f * 0.9f / RobotFigure::HEIGHT, figure->transform.localScale.y, 1e-4f);
  EXPECT_FALSE(engine::World::Collect().empty());
  // Hiding the view must hide the figure too, as the figure stands in the world and is not shown
  // by the view itself.
  view->SetActive(false);
  engine.RunFrames(1);
  EXPECT_FALSE(figure->activeSelf());
  EXPECT_TRUE(engine::World::Collect().empty());
}

}  // namespace
}  // namespace OrvelConnect::testing
