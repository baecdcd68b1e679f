/*
 * Drives the positions screen with simulated sensors on one elbow whose angle the test chooses,
 * and checks how a player's start and end are set by hand or found from the movement. Hold turns
 * the elbow, clicks go to the screen's buttons, and the results are read from the screen, the
 * device manager and navigation. Sensors have to be connected and the mode stored before the
 * screen opens. Since buttons and highlights follow the state as frames run, most checks come a
 * few frames after the action. Further tests cover two players, a lost sensor, the ways back, the
 * robot view and the calibration note.
 */
#include "screens/setup/PositionScript.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "SetupFixture.h"
#include "data/GameManager.h"
#include "engine/Settings.h"
#include "engine/ui/UiDriver.h"
#include "screens/setup/CalibrationPopup.h"
#include "screens/setup/RobotFigure.h"
#include "screens/setup/RobotMirrorController.h"
#include "shell/ShellLook.h"
#include "shell/TextTranslator.h"

namespace OrvelConnect::testing {
namespace {

using engine::UiDriver;

// Sensors through the simulated plugin; the elbow's angle is whatever the test sets.
class PositionScriptTest : public SetupTest {
 protected:
  PositionScriptTest() : SetupTest(true) {}

  void SetUp() override {
    // Keeps the calibration note from opening over the screen; the test about the note deletes
    // this key again.
    engine::Settings::SetInt(CalibrationPopup::SHOWN_KEY, 1);
    round = engine::GameObject::Create("Round")->AddComponent<GameManager>();
    engine.RunFrames(1);
    // With a difficulty chosen and no round running, the screen shows its play button and the
    // plain back button.
    round->difficulty = "medium";
  }

  // Two sensors for each player, one moving elbow for all.
  void ConnectSensors(int players) {
    while (manager->NumberOfPlayers() < players) manager->AddPlayer();
    // Two players give orvel-1000 to orvel-1003, with 0, 1, 0, 1 as the second argument. The
    // addresses are kept in this order, so the last one belongs to the sensor added last.
    for (int i = 0; i < 2 * players; ++i)
      addresses.push_back(sim->AddPeripheral(Sensor("orvel-" + std::to_string(1000 + i), i % 2)));
    // The movement ignores the time it is given and reads the angle anew at each call, so a test
    // turns the elbow by storing a number, without installing another movement.
    sim->SetMovement(std::make_shared<ScriptedElbow>([this](double) { return angle.load(); }));
    manager->RestartScan();
    // A failed ASSERT leaves only this helper; the test that called it carries on.
    ASSERT_TRUE(AdvanceUntil([&] { return manager->IsConnected(); }, 30.0));
    engine.Advance(0.5);
  }

  PositionScript* OpenScreen(bool autoMode) {
    // Stored before the scene opens, because the screen takes its starting mode from this setting.
    engine::Settings::SetInt(PositionScript::AUTO_MODE_KEY, autoMode ? 1 : 0);
    Open("3PositionsScene", true);
    engine::GameObject* screen = engine::GameObject::Find("PositionsScreen");
    EXPECT_NE(screen, nullptr);
    return screen ? screen->GetComponent<PositionScript>() : nullptr;
  }

  // Holds the elbow at an angle long enough for the smoothed orientation to settle.
  void Hold(float degrees) {
    angle = degrees;
    engine.Advance(1.0);
  }

  // Looks at the parents as well: an object whose own flag is on still counts as hidden under an
  // inactive parent.
  static bool Shown(engine::GameObject* object) { return object->activeInHierarchy(); }

  // Expected texts are looked up by key, so the tests hold whatever the wording of the phrases is.
  std::string Phrase(const char* key) const { return TranslationManager::instance->Translate(key); }

  GameManager* round = nullptr;
  std::vector<std::string> addresses;
  // Atomic because the test writes it while the movement's callback reads it.
  std::atomic<float> angle{0.0f};
};

TEST_F(PositionScriptTest, RomTextRoundsToFiveDegrees) {
  ConnectSensors(1);
  PositionScript* screen = OpenScreen(false);
  struct Case {
    float degrees;
    const char* text;
  };
  // The angle goes to the nearest multiple of five and the range reaches five degrees to each
  // side: 62.4 becomes 60 and gives 55 to 65, and 88 becomes 90 and gives 85 to 95. A small angle
  // such as 2.4 becomes 0, so the lower bound may be negative.
  for (const Case c :
       std::array<Case, 3>{{{62.4f, "ROM: 55° - 65°"}, {2.4f, "ROM: -5° - 5°"}, {88.0f, "ROM: 85° - 95°"}}}) {
    manager->SetStartPosition(Hinge(0), 0);
    manager->SetEndPosition(Hinge(c.degrees), 0);
    // Confirms the measured angle first, so that a failure in the next check points to the text
    // and not to the sensors.
    ASSERT_NEAR(c.degrees, manager->GetRomAngle(0), 0.05f);
    EXPECT_EQ(c.text, screen->GetRomString()) << c.degrees;
  }
}

TEST_F(PositionScriptTest, ManualModeTakesStartThenEnd) {
  ConnectSensors(1);
  PositionScript* screen = OpenScreen(false);
  ASSERT_NE(screen, nullptr);
  engine.RunFrames(2);
  EXPECT_FALSE(screen->autoMode);
  EXPECT_TRUE(screen->autoModeBtn->interactable);
  EXPECT_FALSE(screen->manualModeBtn->interactable);
  // The mode in use is framed, not greyed out.
  EXPECT_TRUE(Shown(screen->manualModeHighlight));
  EXPECT_FALSE(Shown(screen->autoModeHighlight));
  EXPECT_EQ(engine::Color::white(), screen->manualModeBtn->colors.disabledColor);
  EXPECT_FALSE(Shown(screen->swapBtn->gameObject()));
  EXPECT_EQ(Phrase("pos-set-start-desc"), screen->instructionsText->text);
  EXPECT_TRUE(Shown(screen->setStartBtnHighlight));
  // The end cannot be set before the start.
  EXPECT_FALSE(UiDriver::Click(screen->setEndBtn->gameObject()));
  EXPECT_FALSE(screen->playBtn->interactable);

  Hold(10.0f);
  ASSERT_TRUE(UiDriver::Click(screen->setStartBtn->gameObject()));
  engine.RunFrames(2);
  EXPECT_EQ(Phrase("pos-set-end-desc"), screen->instructionsText->text);
  EXPECT_FALSE(Shown(screen->setStartBtnHighlight));
  EXPECT_TRUE(Shown(screen->setEndBtnHighlight));
  // From the start at 10° this makes a range of 62.4°, which the text rounds to 60 and shows as 55
  // to 65.
  Hold(72.4f);
  ASSERT_TRUE(UiDriver::Click(screen->setEndBtn->gameObject()));
  // Read before another frame runs, so the click itself has to write the text. The buttons and
  // highlights below are given two frames.
  EXPECT_EQ(Phrase("pos-ready-desc") + "\n\nROM: 55° - 65°", screen->instructionsText->text);
  engine.RunFrames(2);
  EXPECT_TRUE(screen->isPositionSet);
  EXPECT_TRUE(screen->playBtn->interactable);
  EXPECT_TRUE(Shown(screen->playBtnHighlight));
  EXPECT_FALSE(Shown(screen->setEndBtnHighlight));
  EXPECT_FALSE(Shown(screen->pagination));
  // The slider follows the movement at once: at the end +1, at the start −1.
  EXPECT_NEAR(1.0f, screen->slider->value(), 0.05f);
  Hold(10.0f);
  EXPECT_NEAR(-1.0f, screen->slider->value(), 0.05f);
  // The start can be set again; the ready text follows the new range.
  EXPECT_TRUE(screen->setStartBtn->interactable);
  // Only the start moves; the end stays at 72.4°. The range is now 72.4°, rounded to 70 and shown
  // as 65 to 75.
  Hold(0.0f);
  ASSERT_TRUE(UiDriver::Click(screen->setStartBtn->gameObject()));
  EXPECT_EQ(Phrase("pos-ready-desc") + "\n\nROM: 65° - 75°", screen->instructionsText->text);
  ASSERT_TRUE(UiDriver::Click(screen->playBtn->gameObject()));
  EXPECT_EQ("GameScene", navigation->destinationScene);
  EXPECT_TRUE(navigation->shouldReplace);
}

TEST_F(PositionScriptTest, AutomaticModeFindsTheRangeFromTheMovement) {
  ConnectSensors(1);
  PositionScript* screen = OpenScreen(true);
  ASSERT_NE(screen, nullptr);
  engine.RunFrames(2);
  EXPECT_TRUE(screen->autoMode);
  EXPECT_FALSE(screen->autoModeBtn->interactable);
  EXPECT_FALSE(Shown(screen->setStartBtn->gameObject()));
  EXPECT_TRUE(Shown(screen->adjustProgressDisplay));
  EXPECT_EQ(Phrase("pos-automatic-desc"), screen->instructionsText->text);
  EXPECT_TRUE(manager->GetDevicePair(0).isAdjusting());
  EXPECT_FALSE(screen->swapBtn->interactable);
  EXPECT_TRUE(Shown(screen->autoModeHighlight));
  // Compares the translation key of the note, not its words, so the check does not depend on the
  // language.
  auto progressKey = [&] {
    return screen->adjustProgressTxt->gameObject()->GetComponent<OrvelConnect::TextTranslator>()->key;
  };
  EXPECT_EQ(PositionScript::DETECTING_KEY, progressKey());
  // Play cannot be pressed yet, and still reads: a light body, not a dimmed accent.
  auto playBody = [&] { return screen->playBtn->gameObject()->GetComponent<engine::Image>()->color; };
  EXPECT_EQ(ShellLook::CARD, playBody());

  // Back and forth between 0° and 90°, two seconds a repetition.
  const double t0 = engine.clock().NowSeconds();
  // Half a cosine wave each second: 0° at t0, 90° one second later and 0° again after two.
  // Counting from t0 makes it begin at the 0° the elbow already has, without a jump.
  sim->SetMovement(std::make_shared<ScriptedElbow>(
      [t0](double t) { return static_cast<float>(45.0 * (1.0 - std::cos(3.14159265 * (t - t0)))); }, 0.5f));
  std::set<std::string> pictures;
  ASSERT_TRUE(AdvanceUntil(
      [&] {
        // Gathers the names of the pictures seen while waiting. The set drops repeats, so it does
        // not matter how long each one stays up.
        if (screen->progressImg->enabled()) pictures.insert(screen->progressImg->sprite->name);
        return screen->isPositionSet;
      },
      20.0));
  EXPECT_EQ((std::set<std::string>{"progress-1", "progress-2", "progress-3"}), pictures);
  EXPECT_EQ(0u, pictures.count("progress-0"));
  EXPECT_EQ(Phrase("pos-ready-desc") + "\n\n" + screen->GetRomString(), screen->instructionsText->text);
  // The detected range may differ a little from the movement, so 82° to 98° passes. For the same
  // reason the text above is compared with the screen's own range string.
  EXPECT_NEAR(90.0f, manager->GetRomAngle(0), 8.0f);
  EXPECT_TRUE(screen->playBtn->interactable);
  EXPECT_TRUE(Shown(screen->playBtnHighlight));
  // Found: the note beside the tick no longer asks to keep moving.
  EXPECT_EQ(PositionScript::FOUND_KEY, progressKey());
  engine.RunFrames(1);
  EXPECT_EQ(ShellLook::ACCENT, playBody());
  EXPECT_TRUE(screen->swapBtn->interactable);
  EXPECT_TRUE(screen->resetBtn->interactable);
  EXPECT_TRUE(screen->slider->interactable);

  // The slider covers three quarters of the remaining way each frame.
  const float before = screen->slider->value();
  engine.RunFrames(1);
  const float p = manager->GetLinearPosition(0);
  // A quarter of the old distance remains. With the slider at 0 and the position at 0.8, one frame
  // brings it to 0.6. The position is read after the frame, so it is the one the slider was
  // heading for.
  EXPECT_NEAR(p + 0.25f * (before - p), screen->slider->value(), 1e-4f);

  // Swap turns the figure round too; reset starts the detection again.
  ASSERT_TRUE(UiDriver::Click(screen->swapBtn->gameObject()));
  EXPECT_TRUE(RobotMirror::instance()->IsReversed());
  ASSERT_TRUE(UiDriver::Click(screen->resetBtn->gameObject()));
  engine.RunFrames(2);
  EXPECT_FALSE(screen->isPositionSet);
  EXPECT_EQ(DEVICE_PAIR_READY_STATUS::NO_POSITIONS_SET, manager->GetDevicePair(0).ReadyStatus());
  EXPECT_TRUE(manager->GetDevicePair(0).isAdjusting());
  EXPECT_FALSE(screen->playBtn->interactable);
  EXPECT_EQ(PositionScript::DETECTING_KEY, progressKey());
  // Manual mode cancels the detection.
  ASSERT_TRUE(UiDriver::Click(screen->manualModeBtn->gameObject()));
  engine.RunFrames(2);
  EXPECT_FALSE(manager->GetDevicePair(0).isAdjusting());
  // The default of -1 tells a stored 0, meaning manual mode, from a key that was never written.
  EXPECT_EQ(0, engine::Settings::GetInt(PositionScript::AUTO_MODE_KEY, -1));
  EXPECT_EQ(Phrase("pos-set-start-desc"), screen->instructionsText->text);
}

TEST_F(PositionScriptTest, TwoPlayersAreSetOneAfterTheOther) {
  ConnectSensors(2);
  // Both players are given positions beforehand; otherwise the check that nobody is ready after
  // opening would prove nothing.
  SetPositions(0);
  SetPositions(1);
  PositionScript* screen = OpenScreen(false);
  engine.RunFrames(2);
  // Opening starts everyone again.
  EXPECT_FALSE(manager->ArePairsReady());
  EXPECT_TRUE(Shown(screen->pagination));
  EXPECT_EQ("Player 1", screen->playerNameText->text);

  // Sets whichever player the screen is showing. The one elbow moves the sensors of both players,
  // so only the page decides whose positions are taken.
  auto setPlayer = [&] {
    Hold(0.0f);
    ASSERT_TRUE(UiDriver::Click(screen->setStartBtn->gameObject()));
    Hold(80.0f);
    ASSERT_TRUE(UiDriver::Click(screen->setEndBtn->gameObject()));
    engine.RunFrames(2);
  };
  setPlayer();
  EXPECT_TRUE(screen->isPositionSet);
  EXPECT_TRUE(Shown(screen->nextPlayerBtnHighlight));
  // The first player is ready, but play waits until the second one is too.
  EXPECT_FALSE(screen->playBtn->interactable);

  ASSERT_TRUE(UiDriver::Click(screen->pagination->FindChild("NextPlayerButton")));
  EXPECT_EQ(1, screen->pairIndex);
  // Compares addresses: the screen must point at the manager's own pair, not at a copy of it.
  EXPECT_EQ(&manager->GetDevicePair(1), screen->pair);
  EXPECT_EQ("Player 2", screen->playerNameText->text);
  setPlayer();
  EXPECT_TRUE(screen->playBtn->interactable);
  EXPECT_TRUE(Shown(screen->playBtnHighlight));

  // Next on the last player stays there but starts its setting again.
  ASSERT_TRUE(UiDriver::Click(screen->pagination->FindChild("NextPlayerButton")));
  EXPECT_EQ(1, screen->pairIndex);
  EXPECT_EQ(DEVICE_PAIR_READY_STATUS::NO_POSITIONS_SET, manager->GetDevicePair(1).ReadyStatus());
  // Starting the second player again must leave the first player's positions alone.
  EXPECT_EQ(DEVICE_PAIR_READY_STATUS::START_N_END_SET, manager->GetDevicePair(0).ReadyStatus());
  engine.RunFrames(2);
  EXPECT_FALSE(screen->playBtn->interactable);
  ASSERT_TRUE(UiDriver::Click(screen->pagination->FindChild("PreviousPlayerButton")));
  // The first click goes from player index 1 to 0; this one is pressed on the first player and
  // must stay at 0.
  ASSERT_TRUE(UiDriver::Click(screen->pagination->FindChild("PreviousPlayerButton")));
  EXPECT_EQ(0, screen->pairIndex);
}

TEST_F(PositionScriptTest, ALostSensorStartsThePlayerAgainOnceItIsBack) {
  ConnectSensors(1);
  PositionScript* screen = OpenScreen(false);
  Hold(0.0f);
  ASSERT_TRUE(UiDriver::Click(screen->setStartBtn->gameObject()));
  Hold(60.0f);
  ASSERT_TRUE(UiDriver::Click(screen->setEndBtn->gameObject()));
  engine.RunFrames(2);
  ASSERT_TRUE(screen->isPositionSet);

  // Losing one of the player's two sensors is enough to lock the controls.
  sim->DropLink(addresses.back());
  engine.RunFrames(3);
  EXPECT_EQ(Phrase("pos-connection-failed-desc"), screen->instructionsText->text);
  EXPECT_FALSE(screen->setStartBtn->interactable);
  EXPECT_FALSE(screen->slider->interactable);
  EXPECT_FALSE(screen->playBtn->interactable);
  // Auto-connect brings it back; the setting starts from nothing.
  ASSERT_TRUE(AdvanceUntil([&] { return manager->IsConnected(); }, 30.0));
  engine.RunFrames(3);
  EXPECT_FALSE(screen->isPositionSet);
  EXPECT_EQ(DEVICE_PAIR_READY_STATUS::NO_POSITIONS_SET, manager->GetDevicePair(0).ReadyStatus());
  EXPECT_EQ(Phrase("pos-set-start-desc"), screen->instructionsText->text);
  EXPECT_TRUE(screen->setStartBtn->interactable);
}

TEST_F(PositionScriptTest, BackControlsFollowTheRound) {
  ConnectSensors(1);
  struct Case {
    const char* difficulty;
    bool playing;
    const char* shownBack;
    bool play;
  };
  // No difficulty leads back to the main screen, a running round to the pause menu, and a chosen
  // difficulty without a running round gives the plain back button. Play is offered only in the
  // last case.
  const std::array<Case, 3> cases{{{"", false, "BackToMainScreenButton", false},
                                   {"easy", true, "BackToPauseMenuButton", false},
                                   {"easy", false, "BackButton", true}}};
  for (const Case& c : cases) {
    // The difficulty is a static member, so the clear() through the class name further down
    // changes this same value.
    round->difficulty = c.difficulty;
    round->isPlaying = c.playing;
    PositionScript* screen = OpenScreen(false);
    // Goes through all three back controls, so the expected one must show and the other two must
    // be hidden.
    for (engine::GameObject* back :
         {screen->backToMainScreenBtn, screen->backToPauseMenuBtn, screen->backBtn})
      EXPECT_EQ(back->name == c.shownBack, Shown(back)) << c.shownBack << " " << back->name;
    EXPECT_EQ(c.play, Shown(screen->playBtn->gameObject())) << c.shownBack;
    // Opened on top of another scene: back removes it.
    ASSERT_TRUE(UiDriver::Click(engine::GameObject::Find(c.shownBack)));
    Settle();
    EXPECT_FALSE(engine::SceneManager::IsLoaded("3PositionsScene")) << c.shownBack;
  }
  round->isPlaying = false;
  // Opened alone (from the settings menu, which opens it with no difficulty chosen): back goes
  // to the hub.
  GameManager::difficulty.clear();
  Open("3PositionsScene");
  ASSERT_EQ(std::vector<std::string>{"3PositionsScene"}, LoadedScenes());
  {
    PositionScript* alone = engine::GameObject::Find("PositionsScreen")->GetComponent<PositionScript>();
    // Positions go straight to the manager without a click on the screen, which has to notice them
    // by itself within the next frames.
    manager->SetStartPosition(Hinge(0), 0);
    manager->SetEndPosition(Hinge(60), 0);
    engine.RunFrames(3);
    ASSERT_TRUE(alone->isPositionSet);
    EXPECT_FALSE(Shown(alone->playBtn->gameObject()));
    EXPECT_FALSE(Shown(alone->playBtnHighlight)) << "no glow where there is no play button";
  }
  ASSERT_TRUE(UiDriver::Click(engine::GameObject::Find("BackToMainScreenButton")));
  EXPECT_EQ("1PrescriptionsScene", navigation->destinationScene);
  EXPECT_TRUE(navigation->shouldReplace);
}

TEST_F(PositionScriptTest, TheRobotViewNeedsAnExerciseAndFollowsTheSlider) {
  ConnectSensors(1);
  struct Case {
    const char* exercise;
    bool shown;
  };
  for (const Case c : std::array<Case, 2>{{{"40", false}, {"12", true}}}) {
    // Chosen before the screen opens, since the robot view is expected to be shown or hidden from
    // the start.
    RobotMirror::instance()->SetExercise(c.exercise);
    PositionScript* screen = OpenScreen(false);
    EXPECT_EQ(c.shown, Shown(screen->robotImage)) << c.exercise;
    EXPECT_EQ(c.shown, Shown(screen->reverseRobotMirrorBtn->gameObject())) << c.exercise;
    auto* mirror = engine::GameObject::Find("RobotMirrorController")->GetComponent<RobotMirrorController>();
    ASSERT_NE(mirror->picture, nullptr);
    // The figure stays out of the world: the screen may lie over another one.
    EXPECT_FALSE(mirror->animatorLimbs->gameObject()->activeSelf());
    if (c.shown) {
      // The knee at its start and at its end: the picture shows the figure, and it changes.
      std::vector<std::vector<std::uint8_t>> pictures;
      for (float value : {-1.0f, 1.0f}) {
        screen->slider->value(value);
        engine.RunFrames(1);
        EXPECT_EQ("Knee-R-Extension-Flexion", mirror->animatorLimbs->GetCurrentAnimatorStateInfo(0).name);
        ASSERT_NE(mirror->picture->sprite, nullptr);
        const auto& texture = *mirror->picture->sprite->texture;
        int opaque = 0;
        // Starts at the fourth byte and steps by four, so it reads the alpha of each pixel and
        // counts those that are nearly or fully opaque.
        for (std::size_t i = 3; i < texture.pixels().size(); i += 4) opaque += texture.pixels()[i] > 200;
        // More than a fiftieth of the picture must be covered; for 320 by 320 pixels that would be
        // over 2048.
        EXPECT_GT(opaque, texture.width() * texture.height() / 50) << value;
        // Stores a copy of the pixels, so the picture for the start is still there to compare once
        // the one for the end is drawn.
        pictures.push_back(texture.pixels());
      }
      EXPECT_NE(pictures[0], pictures[1]);
      ASSERT_TRUE(UiDriver::Click(screen->reverseRobotMirrorBtn->gameObject()));
      EXPECT_TRUE(RobotMirror::instance()->IsReversed());
      engine.RunFrames(1);
      // The slider was last put at 1, the end. Reversed, that end shows time 0, the pose the state
      // begins with.
      EXPECT_EQ(0.0f, mirror->animatorLimbs->GetCurrentAnimatorStateInfo(0).normalizedTime);
    }
    screen->OnBackPress();
    Settle();
  }
}

TEST_F(PositionScriptTest, TheCalibrationNoteCountsDownOnceAfterInstallation) {
  // Undoes what SetUp stored, which brings back the state of a fresh installation.
  engine::Settings::DeleteKey(CalibrationPopup::SHOWN_KEY);
  ConnectSensors(1);
  Open("3PositionsScene", true);
  auto* popup = engine::GameObject::Find("CalibrationPopup")->GetComponent<CalibrationPopup>();
  engine::GameObject* menu =
      engine::GameObject::Find("PositionsScreen")->FindChild(PositionScript::MENU_NAME);
  ASSERT_TRUE(popup->gameObject()->activeInHierarchy());
  EXPECT_FALSE(menu->activeSelf());
  // The key is stored as soon as the note appears, so leaving before the countdown ends still
  // counts as having seen it.
  EXPECT_TRUE(engine::Settings::HasKey(CalibrationPopup::SHOWN_KEY));
  EXPECT_EQ("(15)", popup->skipBtnCountdownText->text);
  // The settle above took a second: the label shows the seconds left, rounded.
  engine.Advance(0.5);
  EXPECT_EQ("(14)", popup->skipBtnCountdownText->text);
  // Twelve seconds take the label from 14 to 2, and the two seconds after that use up the rest and
  // close the note.
  engine.Advance(12.0);
  EXPECT_EQ("(2)", popup->skipBtnCountdownText->text);
  EXPECT_TRUE(popup->gameObject()->activeSelf());
  engine.Advance(2.0);
  EXPECT_FALSE(popup->gameObject()->activeSelf());
  EXPECT_TRUE(menu->activeSelf());
  // The screen ran behind the note all along.
  EXPECT_EQ(
      Phrase("pos-set-start-desc"),
      engine::GameObject::Find("PositionsScreen")->GetComponent<PositionScript>()->instructionsText->text);

  engine::GameObject::Find("PositionsScreen")->GetComponent<PositionScript>()->OnBackPress();
  Settle();
  Open("3PositionsScene", true);
  // Looked up again because the first note went away with its scene. It must still exist in the
  // new screen, only inactive.
  popup = engine::GameObject::Find("PositionsScreen")
              ->FindChild("CalibrationPopup")
              ->GetComponent<CalibrationPopup>();
  EXPECT_FALSE(popup->gameObject()->activeSelf());
  EXPECT_TRUE(
      engine::GameObject::Find("PositionsScreen")->FindChild(PositionScript::MENU_NAME)->activeSelf());
}

}  // namespace
}  // namespace OrvelConnect::testing
