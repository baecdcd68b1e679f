/*
 * Checks a joint that the arrow keys move and a toggle key sets exercising, then which demo
 * settings use it. The fixture's Frame advances the engine clock, ticks the movement so it reads
 * the keys, and takes the pose at the same time; Frames and Press are built on it. Key state and
 * the plugin factory outlive a test, so the fixture resets the keys and the demo test puts the
 * factory and the keyboard flag back itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/Input.h"
#include "engine/Settings.h"
#include "engine/TestEngine.h"
#include "platform/ble/BlePluginFactory.h"
#include "platform/ble/SimulatedBlePlugin.h"
#include "platform/ble/SimulatedMovement.h"

using namespace platform;
using engine::Input;
using engine::KeyCode;
using engine::Quaternion;

namespace {

// The movement as the plugin drives it: each frame the keys are read, then a pose is taken at the
// frame's time.
class KeyboardJoint : public ::testing::Test {
 protected:
  // At 60° a second a held arrow moves the joint 1° a frame, which the expected angles below count
  // on. The first frame runs with no key held, so a test starts at 40° with the movement already
  // ticked once.
  KeyboardJoint() {
    options.minDegrees = 0;
    options.maxDegrees = 120;
    options.startDegrees = 40;
    options.degreesPerSecond = 60;
    options.exerciseFromDegrees = 10;
    options.exerciseToDegrees = 100;
    options.exercisePeriodSeconds = 4;
    movement = std::make_unique<KeyboardJointMovement>(options);
    Frame();
  }
  ~KeyboardJoint() override { Input::Reset(); }

  // One frame of 1/60 s; the pose's joint angle.
  float Frame() {
    engine.RunFrames(1);
    const double t = engine.clock().NowSeconds();
    movement->Tick(t);
    const JointPose pose = movement->PoseAt(t);
    return Quaternion::Angle(pose.proximal, pose.distal);
  }
  // Frames for `seconds`; the angles they gave.
  std::vector<float> Frames(double seconds) {
    std::vector<float> angles;
    // Rounded rather than cut off, so a product that falls just under a whole number still gives
    // the full count, such as 30 frames for 0.5 s.
    for (int i = 0; i < static_cast<int>(std::lround(seconds * 60)); ++i) angles.push_back(Frame());
    return angles;
  }
  // The key is down for exactly one frame, and that frame already moves the joint; callers read
  // the angle after it.
  void Press(KeyCode key) {
    Input::SetKey(key, true);
    Frame();
    Input::SetKey(key, false);
  }
  static float LargestStep(const std::vector<float>& angles, float before) {
    float largest = 0;
    for (float a : angles) {
      largest = std::max(largest, std::fabs(a - before));
      before = a;
    }
    return largest;
  }

  engine::TestEngine engine;
  KeyboardJointMovement::Options options;
  std::unique_ptr<KeyboardJointMovement> movement;
};

TEST_F(KeyboardJoint, TheArrowsFlexAndExtendAtASteadySpeedWithinTheLimits) {
  struct Case {
    KeyCode key;
    double seconds;
    float expected;
  };
  // From 40°: up flexes, down extends, each 1° a frame, stopping at the limits.
  const Case cases[] = {{KeyCode::UpArrow, 0.5, 70},
                        {KeyCode::UpArrow, 2.0, 120},
                        {KeyCode::DownArrow, 1.0, 60},
                        {KeyCode::DownArrow, 5.0, 0},
                        {KeyCode::None, 1.0, 0}};
  // The cases carry on from one another: 40 + 30 frames = 70, then up to the limit 120, down 60
  // frames to 60, down to the limit 0, and with no key the joint stays there.
  for (const Case& c : cases) {
    if (c.key != KeyCode::None) Input::SetKey(c.key, true);
    Frames(c.seconds);
    if (c.key != KeyCode::None) Input::SetKey(c.key, false);
    EXPECT_NEAR(movement->angle(), c.expected, 0.01f) << Input::KeyName(c.key) << " " << c.seconds;
    EXPECT_FALSE(movement->automatic());
  }
  // Both arrows at once hold the joint.
  movement->SetAngle(50);
  Input::SetKey(KeyCode::UpArrow, true);
  Input::SetKey(KeyCode::DownArrow, true);
  Frames(0.5);
  EXPECT_NEAR(movement->angle(), 50, 1e-4);
}

TEST_F(KeyboardJoint, TheToggleKeyStartsTheExerciseFromTheAngleInTheWayTheHandMoved) {
  struct Case {
    KeyCode lastArrow;
    float from;
    // Where the exercise first turns: its upper end when flexing, its lower end when extending.
    float turn;
  };
  for (const Case& c : {Case{KeyCode::UpArrow, 55, 100}, Case{KeyCode::DownArrow, 55, 10},
                        Case{KeyCode::DownArrow, 100, 10}, Case{KeyCode::UpArrow, 10, 100}}) {
    SCOPED_TRACE(std::string(Input::KeyName(c.lastArrow)) + " at " + std::to_string(c.from));
    // Placed 1° short of the wanted angle, so one frame of the arrow both lands on it and sets the
    // direction: for up at 55 the joint goes from 54 to 55, for down at 100 from 101 to 100.
    movement->SetAngle(c.from - (c.lastArrow == KeyCode::UpArrow ? 1.0f : -1.0f));
    Input::SetKey(c.lastArrow, true);
    Frame();
    Input::SetKey(c.lastArrow, false);
    ASSERT_NEAR(movement->angle(), c.from, 0.01f);
    Press(KeyCode::M);
    EXPECT_TRUE(movement->automatic());
    // No jump: never more than the exercise's fastest step (90° × π / 4 s, about 1.2° a frame).
    const float started = movement->angle();
    EXPECT_LT(std::fabs(started - c.from), 1.3f);
    // Half a period, 2 s, covers the whole range from 10° to 100°, so 2.5 s reach the first turn
    // even from the opposite end.
    const std::vector<float> angles = Frames(2.5);
    EXPECT_LT(LargestStep(angles, started), 1.3f);
    const bool rising = c.turn > c.from;
    EXPECT_EQ(angles[5] > c.from, rising);
    const float extreme = rising ? *std::max_element(angles.begin(), angles.end())
                                 : *std::min_element(angles.begin(), angles.end());
    EXPECT_NEAR(extreme, c.turn, 0.5f);
    // The toggle key again leaves the joint where it is.
    Press(KeyCode::M);
    EXPECT_FALSE(movement->automatic());
    const float held = movement->angle();
    Frames(0.5);
    EXPECT_FLOAT_EQ(movement->angle(), held);
  }
}

TEST_F(KeyboardJoint, OutsideTheExerciseRangeTheJointTravelsIntoItFirst) {
  movement->SetAngle(0);
  Press(KeyCode::M);
  // 10° at 60° a second (the press's frame took the first degree), then the profile rising from
  // its lower end.
  ASSERT_NEAR(movement->angle(), 1, 1e-3);
  // The travel takes nine more frames from 1° to 10° and the rise 2 s, so 4 s contain the top and
  // most of the way back.
  const std::vector<float> angles = Frames(4.0);
  EXPECT_LT(LargestStep(angles, 1), 1.3f);
  // Index 4 is the fifth frame: 1 + 5 = 6.
  EXPECT_NEAR(angles[4], 6, 1e-3);
  EXPECT_NEAR(*std::max_element(angles.begin(), angles.end()), 100, 0.5f);
  // The first twelve frames are left out as the travel from below; after them the joint must keep
  // to the range.
  EXPECT_GE(*std::min_element(angles.begin() + 12, angles.end()), 9.9f);

  movement->SetAngle(120);
  movement->SetAutomatic(true);
  const std::vector<float> down = Frames(3.0);
  EXPECT_LT(LargestStep(down, 120), 1.3f);
  EXPECT_NEAR(*std::min_element(down.begin(), down.end()), 10, 0.5f);
  // From 120° to 100° takes 20 frames at 1° each, so 22 are left out.
  EXPECT_LE(*std::max_element(down.begin() + 22, down.end()), 100.1f);
}

TEST_F(KeyboardJoint, AnArrowDuringTheExerciseTakesTheJointBackByHand) {
  movement->SetAngle(50);
  Press(KeyCode::M);
  Frames(0.5);
  ASSERT_TRUE(movement->automatic());
  const float before = movement->angle();
  Input::SetKey(KeyCode::DownArrow, true);
  Frames(0.5);
  Input::SetKey(KeyCode::DownArrow, false);
  EXPECT_FALSE(movement->automatic());
  EXPECT_NEAR(movement->angle(), before - 30, 1.5f);
  const float held = movement->angle();
  Frames(1.0);
  EXPECT_FLOAT_EQ(movement->angle(), held);
}

TEST_F(KeyboardJoint, APressIsReadOnceThoughTheFrameIsSteppedTwice) {
  Input::SetKey(KeyCode::M, true);
  engine.RunFrames(1);
  const double t = engine.clock().NowSeconds();
  movement->Tick(t);
  // Were the press read again, the second tick would toggle the exercise off and the check below
  // would fail.
  movement->Tick(t);
  EXPECT_TRUE(movement->automatic());
}

// The demo's joint for each value of the movement setting, with and without a keyboard.
TEST(KeyboardDemo, TheKeyboardDrivesTheDemoJointWhenAKeyboardIsPresent) {
  engine::TestEngine engine;
  struct Case {
    const char* setting;  // empty: unset
    bool keyboard;
    bool keysMove;
  };
  // Unset and auto follow the keyboard's presence, keyboard uses the keys even without one, and
  // scripted and replay ignore them.
  const Case cases[] = {{"", false, false},       {"", true, true},          {"auto", true, true},
                        {"auto", false, false},   {"scripted", true, false}, {"keyboard", false, true},
                        {"keyboard", true, true}, {"replay", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + (c.keyboard ? " with a keyboard" : " without"));
    if (*c.setting)
      engine::Settings::SetString(SimulatedBlePlugin::MOVEMENT_SETTING, c.setting);
    else
      engine::Settings::DeleteKey(SimulatedBlePlugin::MOVEMENT_SETTING);
    SimulatedBlePlugin::SetKeyboardPresent(c.keyboard);
    // Drops the plugin of the case before, which getInstance would otherwise return with its old
    // movement.
    BlePluginFactory::Reset();
    EXPECT_FALSE(SimulatedBlePlugin::KeysMoveTheJoint()) << "no plugin in use yet";
    auto plugin = std::dynamic_pointer_cast<SimulatedBlePlugin>(BlePluginFactory::getInstance());
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->KeyboardMovement() != nullptr, c.keysMove);
    EXPECT_EQ(SimulatedBlePlugin::KeysMoveTheJoint(), c.keysMove);
  }
  // Another backend in use shows no keys.
  SimulatedBlePlugin::SetKeyboardPresent(true);
  engine::Settings::DeleteKey(SimulatedBlePlugin::MOVEMENT_SETTING);
  BlePluginFactory::Reset();
  engine::Settings::SetString(BlePluginFactory::BACKEND_SETTING, BlePluginFactory::EDITOR);
  EXPECT_EQ(BlePluginFactory::getInstance(), nullptr);
  // The movement setting and the keyboard are those of the second case, which gave true; the
  // answer depends on the plugin in use.
  EXPECT_FALSE(SimulatedBlePlugin::KeysMoveTheJoint());
  SimulatedBlePlugin::SetKeyboardPresent(false);
  BlePluginFactory::Reset();
}

}  // namespace
