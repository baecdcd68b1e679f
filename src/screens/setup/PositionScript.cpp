/*
 * Builds the positions menu and drives it with a coroutine that polls the device pair at pairIndex
 * each frame. Start picks which controls fit the current round and enters the stored mode through
 * OnSwitchModeBtn, which is the common restart point: mode changes, paging, a reset and a regained
 * connection go through it. It clears the controls and the pair's positions, then replaces the
 * running routine. The routine enables controls as the pair's ReadyStatus advances, and once
 * isPositionSet is true it only feeds the slider. Button handlers change the device manager, and
 * the routine picks up the result on a later pass.
 */
#include "screens/setup/PositionScript.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "data/GameManager.h"
#include "engine/Log.h"
#include "engine/SceneManager.h"
#include "engine/Settings.h"
#include "motion/DeviceManager.h"
#include "screens/setup/RobotMirror.h"
#include "screens/setup/SetupWidgets.h"
#include "shell/OrvelAudioManager.h"
#include "shell/TransitionManager.h"
#include "shell/TranslationManager.h"

namespace OrvelConnect {

using W = SetupWidgets;
using engine::Color;

namespace {

// Gives an empty text when there is no TranslationManager, so callers can assign the result
// without a check.
std::string Translate(const char* key) {
  return TranslationManager::instance ? TranslationManager::instance->Translate(key) : "";
}

// Takes null, so the callers below need no check of their own when a control was not bound.
void Show(engine::GameObject* object, bool shown) {
  if (object) object->SetActive(shown);
}

void Interactable(engine::Selectable* control, bool value) {
  if (control) control->interactable = value;
}

}  // namespace

// Widgets are created under the menu while the script keeps plain pointers to them, and the
// listeners capture the script. Both hang from the same screen object. The routines do not start
// here but in Start, by way of OnSwitchModeBtn.
PositionScript* PositionScript::Build(engine::GameObject* screen) {
  // The script stays on the screen so that its routines run while a popup hides the menu.
  auto* script = screen->AddComponent<PositionScript>();
  engine::GameObject* menu =
      W::Element(MENU_NAME, {0, 0, engine::REFERENCE_WIDTH, engine::REFERENCE_HEIGHT}, screen);

  // Top bar: one of three back controls, the title, and the player pages.
  script->backToMainScreenBtn =
      W::Button("BackToMainScreenButton", {32, 32, 280, 96}, menu, "main-menu-btn")->gameObject();
  script->backToPauseMenuBtn =
      W::Button("BackToPauseMenuButton", {32, 32, 280, 96}, menu, "back-btn")->gameObject();
  script->backBtn = W::Button("BackButton", {32, 32, 280, 96}, menu, "back-btn")->gameObject();
  // The three back controls share one place and one handler. Start shows exactly one of them, so
  // they do not overlap on screen.
  for (engine::GameObject* back :
       {script->backToMainScreenBtn, script->backToPauseMenuBtn, script->backBtn}) {
    auto* button = back->GetComponent<engine::Button>();
    button->onClick.AddListener([script] { script->OnBackPress(); });
    // Whichever of them is shown is what Escape presses.
    button->cancel = true;
  }
  W::Label(W::Element("Title", {350, 32, 900, 96}, menu), "positions-title", ShellLook::TITLE_TEXT,
           Color::white(), engine::TextAnchor::MiddleLeft);

  // The modes, above the instruction card.
  script->autoModeBtn = W::Button("AutoModeButton", {120, 160, 420, 96}, menu, "auto-mode-btn");
  script->autoModeBtn->onClick.AddListener([script] { script->OnSwitchModeBtn(true); });
  script->manualModeBtn = W::Button("ManualModeButton", {564, 160, 420, 96}, menu, "manual-mode-btn");
  script->manualModeBtn->onClick.AddListener([script] { script->OnSwitchModeBtn(false); });
  script->autoModeHighlight = W::Highlight(script->autoModeBtn->gameObject());
  script->manualModeHighlight = W::Highlight(script->manualModeBtn->gameObject());

  engine::GameObject* card = W::Element("InstructionCard", {120, 280, 980, 300}, menu);
  W::Card(card);
  script->instructionsText = W::Text(card, W::INSTRUCTION_TEXT, ShellLook::INK);
  script->instructionsText->gameObject()->GetComponent<engine::RectTransform>()->inset = 28;

  // The movement from start to end.
  engine::GameObject* sliderObject = W::Element("PositionSlider", {120, 612, 980, 96}, menu);
  script->slider = sliderObject->AddComponent<engine::Slider>();
  // The range is symmetric, so that 0, the value ResetControls sets, is the middle of the track.
  script->slider->minValue(-1.0f);
  script->slider->maxValue(1.0f);

  // Manual mode: set start, set end. Automatic mode: swap, reset and the progress.
  script->setStartBtn = W::Button("SetStartButton", {120, 740, 470, 120}, menu, "set-start-btn");
  script->setStartBtn->onClick.AddListener([script] { script->OnStartPress(); });
  script->setStartBtnHighlight = W::Highlight(script->setStartBtn->gameObject());
  script->setEndBtn = W::Button("SetEndButton", {630, 740, 470, 120}, menu, "set-end-btn");
  script->setEndBtn->onClick.AddListener([script] { script->OnEndPress(); });
  script->setEndBtnHighlight = W::Highlight(script->setEndBtn->gameObject());
  // Swap and reset take the same strip as the two manual buttons above. That works because
  // ResetControls shows one set and hides the other according to autoMode.
  script->swapBtn = W::Button("SwapButton", {120, 740, 300, 120}, menu, "swap-btn");
  script->swapBtn->onClick.AddListener([script] { script->OnSwapPositions(); });
  script->resetBtn = W::Button("ResetButton", {444, 740, 300, 120}, menu, "reset-btn");
  script->resetBtn->onClick.AddListener([script] { script->OnResetAdjusting(); });
  script->adjustProgressDisplay = W::Element("AdjustProgressDisplay", {772, 728, 328, 144}, menu);
  script->progressSprites = W::ProgressSprites();
  engine::GameObject* picture = W::Element("ProgressImage", {0, 8, 128, 128}, script->adjustProgressDisplay);
  script->progressImg = picture->AddComponent<engine::Image>();
  // Needs at least one sprite in the list. AutomaticRoutine later switches to the pictures at 1, 2
  // and 3 and checks the size before it does.
  script->progressImg->sprite = script->progressSprites[0];
  script->progressImg->preserveAspect = true;
  script->adjustProgressTxt =
      W::Text(W::Element("ProgressText", {140, 0, 188, 144}, script->adjustProgressDisplay), 28,
              Color::white(), engine::TextAnchor::MiddleLeft);
  // The translator is attached to the text's own object so that ResetControls and AutomaticRoutine
  // can find it there with GetComponent and swap its key.
  script->adjustProgressTxt->gameObject()->AddComponent<TextTranslator>(DETECTING_KEY)->text =
      script->adjustProgressTxt;

  script->keyHint = W::KeyHint({120, 876, 980, 40}, menu);

  // The robot figure beside the controls, with its mirror button under it.
  script->robotImage = W::Element("RobotView", {1160, 160, 640, 640}, menu);
  W::Card(script->robotImage, Color(1, 1, 1, 0.10f))->raycastTarget = false;
  script->reverseRobotMirrorBtn =
      W::Button("ReverseRobotMirrorButton", {1260, 824, 440, 96}, menu, "reverse-btn");
  script->reverseRobotMirrorBtn->onClick.AddListener([script] { script->OnReverseRobotMirrorPress(); });

  // Pages of players, and the main action.
  script->pagination = W::Element("Pagination", {120, 920, 980, 120}, menu);
  W::Button("PreviousPlayerButton", {0, 12, 300, 96}, script->pagination, "previous-player-btn")
      ->onClick.AddListener([script] { script->IncrementIndex(-1); });
  script->playerNameText = W::Text(W::Element("PlayerName", {324, 12, 332, 96}, script->pagination),
                                   ShellLook::BODY_TEXT, Color::white());
  engine::Button* next =
      W::Button("NextPlayerButton", {680, 12, 300, 96}, script->pagination, "next-player-btn");
  next->onClick.AddListener([script] { script->IncrementIndex(1); });
  script->nextPlayerBtnHighlight = W::Highlight(next->gameObject());
  // Hidden until Start finds more than one player. The routines also read this active state to
  // decide whether to point at the next-player button.
  script->pagination->SetActive(false);

  script->playBtn = W::Button("PlayButton", {1360, 940, 440, 120}, menu, "play-btn", true);
  script->playBtn->onClick.AddListener([script] { script->OnPlayPress(); });
  script->playBtnHighlight = W::Highlight(script->playBtn->gameObject());
  return script;
}

// Looks the pair up anew on each call and stores it in the public pair pointer, so that pair
// follows pairIndex. DeviceManager::instance must exist; PairConnected tests it before calling.
DevicePair& PositionScript::CurrentPair() {
  pair = &DeviceManager::instance->GetDevicePair(pairIndex);
  return *pair;
}

// True only when both sensors of the pair are connected; one connected sensor counts as not
// connected. Without a manager it is false, which keeps the routines waiting.
bool PositionScript::PairConnected() {
  return DeviceManager::instance &&
         CurrentPair().ConnectionStatus() == DEVICE_PAIR_CONNECTION_STATUS::TWO_CONNECTED_DEVICES;
}

void PositionScript::SetInstruction(const char* key) {
  if (instructionsText) instructionsText->text = Translate(key);
}

// Runs the opening in a fixed order: first the pair index and old positions, then what is visible,
// and last OnSwitchModeBtn, which needs the index and starts the routine.
void PositionScript::Start() {
  DeviceManager* manager = DeviceManager::instance;
  if (!manager) {
    engine::Log::Error("PositionScript: no DeviceManager");
    return;
  }
  pairIndex = 0;
  pair = &manager->GetDevicePair(0);
  // Every player starts again whenever the screen opens.
  for (int i = 0; i < manager->NumberOfPlayers(); ++i)
    if (manager->GetDevicePair(i).ReadyStatus() != DEVICE_PAIR_READY_STATUS::NO_POSITIONS_SET)
      manager->ResetStartEndPositions(i);
  if (manager->NumberOfPlayers() > 1) {
    Show(pagination, true);
    if (playerNameText) playerNameText->text = "Player " + std::to_string(1);
  }
  const bool robot = RobotMirror::instance()->HasExercise();
  Show(robotImage, robot);
  if (reverseRobotMirrorBtn) Show(reverseRobotMirrorBtn->gameObject(), robot);

  GameManager* round = GameManager::instance;
  // An empty difficulty shows the main-menu control. With a difficulty set, a playing or paused
  // round shows the control back to the pause menu, and no round shows the plain back control. The
  // play button appears only in that last case.
  const bool noDifficulty = GameManager::difficulty.empty();
  const bool inRound = round && (round->isPlaying || round->isPaused);
  Show(backToMainScreenBtn, noDifficulty);
  Show(backToPauseMenuBtn, !noDifficulty && inRound);
  Show(backBtn, !noDifficulty && !inRound);
  if (playBtn) Show(playBtn->gameObject(), !noDifficulty && !inRound);
  W::ShowKeyHint(keyHint);

  // The stored choice is 1 for automatic; a missing entry reads as 0 and opens manual mode.
  OnSwitchModeBtn(engine::Settings::GetInt(AUTO_MODE_KEY, 0) == 1);
}

// Restarts the current player in the given mode, also when the mode is unchanged. The choice is
// stored, the controls return to their first state, the pair's positions are cleared and a new
// routine takes over from the old one.
void PositionScript::OnSwitchModeBtn(bool automatic) {
  autoMode = automatic;
  engine::Settings::SetInt(AUTO_MODE_KEY, automatic ? 1 : 0);
  Interactable(autoModeBtn, !automatic);
  Interactable(manualModeBtn, automatic);
  MarkMode(autoModeBtn, autoModeHighlight, automatic);
  MarkMode(manualModeBtn, manualModeHighlight, !automatic);
  ResetControls();
  OrvelAudioManager::Click();
  // Must be false before the new routine starts, or it would go straight to following the slider
  // and never enable the other controls.
  isPositionSet = false;
  DeviceManager* manager = DeviceManager::instance;
  if (!manager) return;
  manager->ResetStartEndPositions(pairIndex);
  // The old routine is stopped before the new one is stored, because both would otherwise write to
  // the same controls and running_ would lose track of one.
  StopCoroutine(running_);
  running_ = StartCoroutine(automatic ? AutomaticRoutine() : ManualRoutine());
}

void PositionScript::MarkMode(engine::Button* button, engine::GameObject* highlight, bool current) {
  if (!button) return;
  // The chosen mode stands in its glowing frame; pressing it again would change nothing, so it
  // takes no press, but its body is not greyed as if switched off.
  button->colors.disabledColor = engine::Color::white();
  Show(highlight, current);
}

void PositionScript::LateUpdate() { W::FollowEnabled(playBtn); }

// Shows the controls of the mode in autoMode and disables everything that depends on positions, so
// autoMode must be set first. The routines then only ever need to switch things on.
void PositionScript::ResetControls() {
  if (setStartBtn) Show(setStartBtn->gameObject(), !autoMode);
  if (setEndBtn) Show(setEndBtn->gameObject(), !autoMode);
  Interactable(setStartBtn, false);
  Interactable(setEndBtn, false);
  Show(setStartBtnHighlight, false);
  Show(setEndBtnHighlight, false);
  if (swapBtn) Show(swapBtn->gameObject(), autoMode);
  if (resetBtn) Show(resetBtn->gameObject(), autoMode);
  Show(adjustProgressDisplay, autoMode);
  if (adjustProgressTxt) {
    if (auto* phrase = adjustProgressTxt->gameObject()->GetComponent<TextTranslator>())
      phrase->SetKey(DETECTING_KEY);
  }
  Interactable(swapBtn, false);
  Interactable(resetBtn, false);
  if (progressImg) progressImg->enabled(false);
  if (slider) {
    // The slider goes to the middle and is locked until both positions are known, since there is
    // no range to show before that.
    slider->value(0.0f);
    slider->interactable = false;
  }
  Interactable(playBtn, false);
  Show(playBtnHighlight, false);
}

// Passes through three stages, one loop pass per frame or longer: start the detection if the pair
// has no positions, show its progress, and enable the controls once start and end are found. After
// that the loop only moves the slider. A lost connection at any stage waits for both sensors and
// then starts the mode again.
engine::Routine PositionScript::AutomaticRoutine() {
  for (;;) {
    // Stands at the top so that the continue below also passes through it; without a wait in each
    // pass the loop would never hand control back.
    co_await engine::WaitForEndOfFrame{};
    DeviceManager* manager = DeviceManager::instance;
    if (!manager) co_return;
    if (!PairConnected()) {
      SetInstruction("pos-connection-failed-desc");
      ResetControls();
      co_await engine::WaitUntil([this] { return PairConnected(); });
      // Starts a fresh routine with cleared positions and stores it in running_. This one must
      // therefore end right after, or two loops would work on the same controls.
      OnSwitchModeBtn(autoMode);
      co_return;
    }
    DevicePair& current = CurrentPair();
    if (isPositionSet) {
      sliderSmoothTimer = SLIDER_SMOOTH_TIME;
      const float p = manager->GetLinearPosition(pairIndex);
      // The timer was just set to 0.5, so the factor is 0.25 and a quarter of the distance remains
      // each frame. With the slider at 0.8 and the movement at 0.4 the new value is 0.5, which
      // evens out jitter at the price of a slight lag.
      if (slider) slider->value(p + (slider->value() - p) * (sliderSmoothTimer * 0.5f));
      continue;
    }
    if (current.ReadyStatus() == DEVICE_PAIR_READY_STATUS::NO_POSITIONS_SET) {
      SetInstruction("pos-automatic-desc");
      if (!current.isAdjusting()) {
        manager->StartAdjusting(pairIndex);
        // Waits until the pair reports that it is adjusting, so that the next passes do not ask
        // for the start again.
        co_await engine::WaitUntil([this] { return CurrentPair().isAdjusting(); });
      }
    }
    // Looked up again because the wait above may have suspended the routine for several frames.
    DevicePair& adjusting = CurrentPair();
    const int progress = adjusting.adjustProgress();
    if (progressImg) {
      progressImg->enabled(progress > 1);
      // Progress 2, 3 and 5 select pictures 1, 2 and 3. Other values give -1 and leave the picture
      // as it is, so 4 keeps the one from 3. Up to 1 the image is hidden altogether.
      const int picture = progress == 2 ? 1 : progress == 3 ? 2 : progress == 5 ? 3 : -1;
      if (picture >= 0 && picture < static_cast<int>(progressSprites.size()))
        progressImg->sprite = progressSprites[picture];
    }
    // Both conditions are needed: the positions must be set and the detection must have ended
    // before the user may swap, reset or play.
    if (adjusting.ReadyStatus() == DEVICE_PAIR_READY_STATUS::START_N_END_SET && !adjusting.isAdjusting()) {
      if (instructionsText) instructionsText->text = ReadyText();
      // Found: the tick says so; asking to keep moving would contradict it.
      if (adjustProgressTxt) {
        if (auto* phrase = adjustProgressTxt->gameObject()->GetComponent<TextTranslator>())
          phrase->SetKey(FOUND_KEY);
      }
      Interactable(slider, true);
      Interactable(swapBtn, true);
      Interactable(resetBtn, true);
      // Play opens only when each player has both positions. If someone is still missing and the
      // page row is shown, the next-player button is highlighted instead.
      if (AreAllPlayersReady()) {
        Interactable(playBtn, true);
        Show(playBtnHighlight, playBtn && playBtn->gameObject()->activeSelf());
      } else if (pagination && pagination->activeSelf()) {
        Show(nextPlayerBtnHighlight, true);
      }
      // Ends the set-up stage: from the next pass on the loop takes the slider branch, so the
      // controls above are enabled once.
      isPositionSet = true;
    }
  }
}

// Leads through two presses by looking at ReadyStatus each frame: no positions enables the start
// button, a start enables the end button, and both unlock the slider and perhaps play. The presses
// themselves are handled in OnStartPress and OnEndPress; this loop only reacts to the status they
// leave behind.
engine::Routine PositionScript::ManualRoutine() {
  for (;;) {
    co_await engine::WaitForEndOfFrame{};
    DeviceManager* manager = DeviceManager::instance;
    if (!manager) co_return;
    if (!PairConnected()) {
      SetInstruction("pos-connection-failed-desc");
      ResetControls();
      co_await engine::WaitUntil([this] { return PairConnected(); });
      OnSwitchModeBtn(autoMode);
      co_return;
    }
    if (isPositionSet) {
      // Follows the movement directly, without the smoothing of the automatic mode.
      if (slider) slider->value(manager->GetLinearPosition(pairIndex));
      continue;
    }
    // A detection left over from automatic mode is cancelled and waited out first, so that it
    // cannot set positions while the user sets them by hand.
    if (CurrentPair().isAdjusting()) {
      manager->CancelAdjusting(pairIndex);
      co_await engine::WaitUntil([this] { return !CurrentPair().isAdjusting(); });
    }
    switch (CurrentPair().ReadyStatus()) {
      case DEVICE_PAIR_READY_STATUS::NO_POSITIONS_SET:
        SetInstruction("pos-set-start-desc");
        Interactable(setStartBtn, true);
        Show(setStartBtnHighlight, true);
        break;
      case DEVICE_PAIR_READY_STATUS::START_SET:
        SetInstruction("pos-set-end-desc");
        // The start button stays enabled here, so the start can still be set again before or after
        // the end.
        Interactable(setEndBtn, true);
        Show(setStartBtnHighlight, false);
        Show(setEndBtnHighlight, true);
        break;
      case DEVICE_PAIR_READY_STATUS::START_N_END_SET:
        if (instructionsText) instructionsText->text = ReadyText();
        Interactable(slider, true);
        if (AreAllPlayersReady()) {
          Interactable(playBtn, true);
          Show(setStartBtnHighlight, false);
          Show(setEndBtnHighlight, false);
          Show(playBtnHighlight, playBtn && playBtn->gameObject()->activeSelf());
        } else if (pagination && pagination->activeSelf()) {
          Show(nextPlayerBtnHighlight, true);
        }
        isPositionSet = true;
        break;
    }
  }
}

void PositionScript::OnStartPress() {
  if (DeviceManager* manager = DeviceManager::instance) {
    manager->SetStartPosition(pairIndex);
    sliderSmoothTimer = SLIDER_SMOOTH_TIME;
    // Once both positions are set ManualRoutine no longer writes the instruction, so a changed
    // start has to refresh the range shown in the text here. OnEndPress does the same for the end.
    if (CurrentPair().ReadyStatus() == DEVICE_PAIR_READY_STATUS::START_N_END_SET && instructionsText)
      instructionsText->text = ReadyText();
  }
  OrvelAudioManager::Click();
}

void PositionScript::OnEndPress() {
  if (DeviceManager* manager = DeviceManager::instance) {
    manager->SetEndPosition(pairIndex);
    sliderSmoothTimer = SLIDER_SMOOTH_TIME;
    if (CurrentPair().ReadyStatus() == DEVICE_PAIR_READY_STATUS::START_N_END_SET && instructionsText)
      instructionsText->text = ReadyText();
  }
  OrvelAudioManager::Click();
}

void PositionScript::OnSwapPositions() {
  if (DeviceManager* manager = DeviceManager::instance) manager->SwapPositions(pairIndex);
  RobotMirror* mirror = RobotMirror::instance();
  // Start and end change places, so the figure's direction is flipped along with them. The reverse
  // button flips the figure alone and leaves the positions as they are.
  mirror->IsReversed(!mirror->IsReversed());
  OrvelAudioManager::Click();
}

void PositionScript::OnResetAdjusting() {
  // The detection is cancelled before the restart, which then clears the positions and lets the
  // new routine begin a detection of its own.
  if (DeviceManager* manager = DeviceManager::instance) manager->CancelAdjusting(pairIndex);
  OnSwitchModeBtn(autoMode);
}

void PositionScript::OnReverseRobotMirrorPress() {
  RobotMirror* mirror = RobotMirror::instance();
  mirror->IsReversed(!mirror->IsReversed());
  OrvelAudioManager::Click();
}

void PositionScript::IncrementIndex(int direction) {
  DeviceManager* manager = DeviceManager::instance;
  if (!manager) return;
  const int last = std::max(manager->NumberOfPlayers() - 1, 0);
  // Paging stops at both ends: with two players the index stays within 0 and 1, and a further step
  // forward from 1 leaves it at 1.
  pairIndex = std::clamp(pairIndex + direction, 0, last);
  pair = &manager->GetDevicePair(pairIndex);
  if (playerNameText) playerNameText->text = "Player " + std::to_string(pairIndex + 1);
  // Restarts the mode for the pair now selected, which also clears that pair's positions.
  OnSwitchModeBtn(autoMode);
}

void PositionScript::OnPlayPress() {
  if (TransitionManager::Instance)
    TransitionManager::Instance->NavigateReplace(std::string(TransitionManager::GAME_SCENE));
  OrvelAudioManager::Click();
}

void PositionScript::OnBackPress() {
  if (TransitionManager* navigation = TransitionManager::Instance) {
    // With fewer than two scenes loaded there is nothing underneath to return to, so the scene is
    // replaced. Otherwise this screen lies on top of another and only its own scene is removed.
    if (engine::SceneManager::sceneCount() < 2)
      navigation->NavigateReplace(std::string(TransitionManager::PRESCRIPTION_SCENE));
    else
      navigation->RemoveAddition(std::string(TransitionManager::POSITIONS_SCENE));
  }
  OrvelAudioManager::Click();
}

// Checks each player's pair, not just the one on the current page, and stops at the first that
// lacks a start or an end.
bool PositionScript::AreAllPlayersReady() const {
  DeviceManager* manager = DeviceManager::instance;
  if (!manager) return false;
  for (int i = 0; i < manager->NumberOfPlayers(); ++i)
    if (manager->GetDevicePair(i).ReadyStatus() != DEVICE_PAIR_READY_STATUS::START_N_END_SET) return false;
  return true;
}

std::string PositionScript::GetRomString() const {
  const float rom = DeviceManager::instance ? DeviceManager::instance->GetRomAngle(pairIndex) : 0.0f;
  // Counts in steps of 5: an angle of 61 gives 12.2, rounded to 12, and the text becomes 55° to
  // 65°, one step to each side of 60.
  const long a = std::lround(rom / 5.0f);
  return "ROM: " + std::to_string(5 * a - 5) + "° - " + std::to_string(5 * a + 5) + "°";
}

std::string PositionScript::ReadyText() const {
  return Translate("pos-ready-desc") + "\n\n" + GetRomString();
}

}  // namespace OrvelConnect
