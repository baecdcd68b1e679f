#pragma once
// The game screen's controls and the round's timing around play: the "3", "2", "1" count-down,
// pause and resume, the short delay before input counts, the restart count-down after game over
// (on real time, so a paused game still restarts), the sound and robot-mirror switches.
// Main thread only.

#include <memory>

#include "engine/Audio.h"
#include "engine/AudioSource.h"
#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"

class GameController;
namespace OrvelConnect {
class TextTranslator;
}

class UserInputManager : public engine::Behaviour {
 public:
  static constexpr float INPUT_DELAY_SECONDS = 0.25f;
  static constexpr float PHYSICS_STEP_SECONDS = 0.02f;

  static inline bool isPaused = false;
  static inline bool enableUserInput = false;

  GameController* gameController = nullptr;
  engine::Text* StartText = nullptr;  // its object carries the count-down sound
  // The dark disc behind the count-down digit, shown while the count-down runs (optional). It
  // stays still: a picture drawn once at its size, so only the digit changes.
  engine::Image* StartBacking = nullptr;
  float savedTimeScale = 1.0f;
  engine::GameObject* pausePlane = nullptr;
  engine::GameObject* GameMenu = nullptr;
  engine::Text* RestartTimer = nullptr;
  engine::Toggle* limbsToggle = nullptr;
  engine::GameObject* robotImage = nullptr;
  // The playfield's wall at the robot view's corner: there while the view is shown (optional).
  engine::GameObject* robotCornerWall = nullptr;
  engine::AudioSource* RestartCounterAudio = nullptr;
  engine::GameObject* MusicOn = nullptr;
  engine::GameObject* MusicOff = nullptr;
  // Shown while a round is played in which no shot can be taken (positions not set, sensors
  // gone), with its reason and a way to the positions screen.
  engine::GameObject* noPositionsPanel = nullptr;
  OrvelConnect::TextTranslator* noPositionsText = nullptr;

  void Start() override;
  void Update() override;

  void OnClickPause();
  void OnClickResume();
  void OnClickMenu();
  // Ends the round as the menu control does, then opens the game menu to change avatar, ground
  // and sky.
  void OnClickCustomise();
  void OnClickRestart();
  void PositionSettings();
  // Pauses the round and opens the positions screen over it.
  void OnClickSetPositions();
  void RobotMirrorToggleChange(bool isOn);
  void AudioToggelChange();
  engine::Routine GameStarter();
  engine::Routine CountDownRestarter(int count);

 private:
  // Ends the round for the way out: its result, or nothing when nothing was played.
  void EndRound();
  engine::Routine EnableInputAfterDelay();
  engine::Routine FadeStartText();
  void ShowDigit(const char* digit);
  void ShowMirror(bool shown);
  void SetDigitAlpha(float alpha);
  void ShowBacking(bool shown);
  void ApplyAudio(bool on);
  engine::Color startColor_;
};
