#pragma once
// The positions screen: sets each player's start and end positions, automatically (the motion
// model finds the turning points while the user moves) or by hand (two presses), one player at a
// time, and shows the live movement on a slider and on the robot figure. Only one of its two
// routines runs at a time. It talks to the device manager for the pair at pairIndex and reads
// the robot mirror. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/Routine.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "motion/DevicePair.h"

namespace OrvelConnect {

class PositionScript : public engine::Behaviour {
 public:
  static constexpr float SLIDER_SMOOTH_TIME = 0.5f;
  static constexpr const char* AUTO_MODE_KEY = "autoMode";
  // Beside the progress tick: while the detection runs, and once it found the range.
  static constexpr const char* DETECTING_KEY = "detecting-desc";
  static constexpr const char* FOUND_KEY = "range-found-desc";

  static constexpr const char* MENU_NAME = "PositionMenu";

  // The script on the screen object, and the menu with its controls bound under it.
  static PositionScript* Build(engine::GameObject* screen);

  DevicePair* pair = nullptr;
  bool autoMode = false;
  engine::Text* instructionsText = nullptr;
  engine::Slider* slider = nullptr;
  float sliderSmoothTimer = 0.0f;
  int pairIndex = 0;
  engine::GameObject* pagination = nullptr;
  engine::Text* playerNameText = nullptr;
  engine::GameObject* nextPlayerBtnHighlight = nullptr;
  engine::Button* autoModeBtn = nullptr;
  engine::Button* manualModeBtn = nullptr;
  // The frames that mark the mode in use.
  engine::GameObject* autoModeHighlight = nullptr;
  engine::GameObject* manualModeHighlight = nullptr;
  engine::Button* setStartBtn = nullptr;
  engine::GameObject* setStartBtnHighlight = nullptr;
  engine::Button* setEndBtn = nullptr;
  engine::GameObject* setEndBtnHighlight = nullptr;
  engine::Button* swapBtn = nullptr;
  engine::Button* resetBtn = nullptr;
  engine::GameObject* backToMainScreenBtn = nullptr;
  engine::GameObject* backToPauseMenuBtn = nullptr;
  engine::GameObject* backBtn = nullptr;
  engine::Button* playBtn = nullptr;
  engine::GameObject* playBtnHighlight = nullptr;
  engine::GameObject* robotImage = nullptr;
  engine::Button* reverseRobotMirrorBtn = nullptr;
  engine::GameObject* adjustProgressDisplay = nullptr;
  std::vector<std::shared_ptr<engine::Sprite>> progressSprites;
  engine::Image* progressImg = nullptr;
  engine::Text* adjustProgressTxt = nullptr;
  // The keys of the simulated sensors, shown while the keyboard drives them.
  engine::GameObject* keyHint = nullptr;
  bool isPositionSet = false;

  void OnSwitchModeBtn(bool automatic);
  void OnStartPress();
  void OnEndPress();
  void OnSwapPositions();
  void OnResetAdjusting();
  void OnReverseRobotMirrorPress();
  void IncrementIndex(int direction);
  void OnPlayPress();
  void OnBackPress();
  bool AreAllPlayersReady() const;
  // The range of motion to the nearest 5°, as "ROM: 55° - 65°".
  std::string GetRomString() const;
  // The translated ready text followed by the range.
  std::string ReadyText() const;

  void Start() override;
  void LateUpdate() override;

 private:
  engine::Routine AutomaticRoutine();
  engine::Routine ManualRoutine();
  void ResetControls();
  static void MarkMode(engine::Button* button, engine::GameObject* highlight, bool current);
  void SetInstruction(const char* key);
  DevicePair& CurrentPair();
  bool PairConnected();

  engine::Coroutine* running_ = nullptr;
};

}  // namespace OrvelConnect
