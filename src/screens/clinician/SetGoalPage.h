#pragma once
// The goal page's controls: the time and repetition radios, the arrows for minutes, repetitions
// and forgiveness (a tap steps once; holding repeats every tenth of a second after 0.3 s), the
// title input and the next button that hands the goal to the hub. Main thread only.
#include <memory>
#include <string>

#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "shell/TextTranslator.h"

namespace OrvelConnect {

class SetGoalPage : public engine::Behaviour {
 public:
  static constexpr int TIME_START = 10, TIME_STEP = 1, TIME_LOWEST = 1;
  static constexpr int REPS_START = 100, REPS_STEP = 25, REPS_LOWEST = 25;
  static constexpr int FORGIVENESS_STEP = 20, FORGIVENESS_HIGHEST = 100;
  static constexpr double HOLD_DELAY = 0.3;

  bool timeBasedGoal = true;
  engine::Image* timeRadioImg = nullptr;
  engine::Image* repsRadioImg = nullptr;
  std::shared_ptr<engine::Sprite> radioBtnSprite;
  std::shared_ptr<engine::Sprite> activeRadioBtnSprite;
  int timeGoal = TIME_START;
  TextTranslator* timeGoalTxt = nullptr;
  int repsGoal = REPS_START;
  engine::Text* repsGoalTxt = nullptr;
  int forgiveness = 0;
  engine::Text* forgivenessTxt = nullptr;
  engine::InputField* goalTitle = nullptr;
  bool timeUpHold = false, timeDownHold = false, repsUpHold = false, repsDownHold = false;
  double holdTimer = 0.0;

  // Builds the controls inside `page` and returns them, reset.
  static SetGoalPage* Build(engine::GameObject* page);
  static SetGoalPage* Of(const engine::GameObject* page);

  void Reset();
  void OnTimeRadio();
  void OnRepsRadio();
  void OnTimeUp();
  void OnTimeDown();
  void OnRepsUp();
  void OnRepsDown();
  void OnForgivenessUp();
  void OnForgivenessDown();
  void OnTimeUpHold() { timeUpHold = true; }
  void OnTimeUpRelease() { Release(timeUpHold); }
  void OnTimeDownHold() { timeDownHold = true; }
  void OnTimeDownRelease() { Release(timeDownHold); }
  void OnRepsUpHold() { repsUpHold = true; }
  void OnRepsUpRelease() { Release(repsUpHold); }
  void OnRepsDownHold() { repsDownHold = true; }
  void OnRepsDownRelease() { Release(repsDownHold); }
  // With a title, the hub's OnGoalSet; otherwise the "fill-title-alert" alert.
  void OnNext();

  // One hold-to-repeat step of the frame's time; Update uses the engine's frame time.
  void Hold(double dt);
  void Update() override;

 private:
  void Release(bool& flag) {
    flag = false;
    holdTimer = 0.0;
  }
  // The steps without the click sound, as holding runs them.
  bool StepTime(int delta);
  bool StepReps(int delta);
  void ShowValues();
};

}  // namespace OrvelConnect
