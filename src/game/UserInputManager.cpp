/*
 * Runs the game screen's buttons and timed sequences, reaching the rest of the app through the
 * optional functions in GameLinks. GameStarter shows the digits and then activates GameMenu, which
 * Update takes as the sign that play is on. Pausing stops scaled time and input at once; resuming
 * restores the scale saved by the pause and lets input back after a delay. The pause and input
 * flags are static and outlive a scene, so Start resets them together with the time scale.
 */
#include "game/UserInputManager.h"

#include <algorithm>
#include <string>

#include "engine/Log.h"
#include "engine/SceneManager.h"
#include "engine/Settings.h"
#include "engine/Time.h"
#include "game/Ease.h"
#include "game/GameController.h"
#include "game/GameLinks.h"
#include "shell/TextTranslator.h"

namespace {
constexpr const char* AUDIO_TOGGLE_KEY = "AudioToggle";
constexpr const char* GAME_SCENE = "GameScene";
constexpr const char* GAME_MENU_SCENE = "GameMenuScene";
constexpr const char* POSITIONS_SCENE = "3PositionsScene";
// Each digit of the count-down shows for a second: at full strength, then fading out over its
// last part.
constexpr int DIGIT_STEPS = 50;
constexpr int DIGIT_FADE_STEPS = 15;
constexpr const char* NO_POSITIONS_KEY = "game-no-positions-desc";
constexpr const char* NOT_CONNECTED_KEY = "pos-connection-failed-desc";

void Show(engine::GameObject* object, bool shown) {
  if (object) object->SetActive(shown);
}
}  // namespace

void UserInputManager::Start() {
  isPaused = false;
  enableUserInput = false;
  StartCoroutine(EnableInputAfterDelay());
  engine::Time::timeScale(1.0f);
  engine::Time::fixedDeltaTime(PHYSICS_STEP_SECONDS);
  Show(pausePlane, false);
  Show(GameMenu, false);
  GameLinks& links = GameLinks::Get();
  bool hasExercise = links.mirrorHasExercise && links.mirrorHasExercise();
  bool mirrorOn = links.mirrorIsEnabled && links.mirrorIsEnabled();
  if (limbsToggle) {
    limbsToggle->gameObject()->SetActive(hasExercise);
    // Set without a change event, as the mirror is already in this state.
    limbsToggle->SetIsOnWithoutNotify(mirrorOn);
  }
  ShowMirror(hasExercise && mirrorOn);
  // A stored 0, which is also the default, means sound on; 1 means muted.
  ApplyAudio(engine::Settings::GetInt(AUDIO_TOGGLE_KEY, 0) == 0);
}

void UserInputManager::Update() {
  if (!noPositionsPanel) return;
  // While the round is played and no shot can be taken, the panel says why and leads to the
  // positions; it is never shown over the pause or game-over panels.
  GameLinks& links = GameLinks::Get();
  bool playing = GameMenu && GameMenu->activeSelf() && !isPaused && !GameController::gameIsFinished;
  // A link that is not set counts as not ready here but as connected below, so the text then
  // speaks of the positions and not of the connection.
  bool ready = links.pairsReady && links.pairsReady();
  bool connected = !links.pairsConnected || links.pairsConnected();
  bool shown = playing && !ready;
  Show(noPositionsPanel, shown);
  if (shown && noPositionsText) {
    std::string key = connected ? NO_POSITIONS_KEY : NOT_CONNECTED_KEY;
    if (noPositionsText->key != key) noPositionsText->SetKey(key);
  }
}

void UserInputManager::OnClickSetPositions() {
  OnClickPause();
  PositionSettings();
}

void UserInputManager::ApplyAudio(bool on) {
  Show(MusicOff, !on);
  Show(MusicOn, on);
  engine::AudioListener::volume(on ? 1.0f : 0.0f);
}

engine::Routine UserInputManager::EnableInputAfterDelay() {
  co_await engine::WaitForSeconds(INPUT_DELAY_SECONDS);
  enableUserInput = true;
}

// Call it only while the game is not paused: a second call would save the scale 0 set by the
// first, and resuming would then leave time stopped.
void UserInputManager::OnClickPause() {
  if (GameLinks::Get().pause) GameLinks::Get().pause();
  isPaused = true;
  enableUserInput = false;
  savedTimeScale = engine::Time::timeScale();
  engine::Time::timeScale(0.0f);
  Show(pausePlane, true);
}

void UserInputManager::OnClickResume() {
  if (GameLinks::Get().resume) GameLinks::Get().resume();
  isPaused = false;
  StartCoroutine(EnableInputAfterDelay());
  engine::Time::timeScale(savedTimeScale);
  Show(pausePlane, false);
}

void UserInputManager::EndRound() {
  GameLinks& links = GameLinks::Get();
  // A round left before its first shot is no round: a completed one with nothing in it would
  // stand in the clinician's history.
  if (GameController::NothingPlayed()) {
    if (links.dropRound) links.dropRound();
    return;
  }
  if (links.stopPlaying) links.stopPlaying(GameController::playerGoals, true);
}

void UserInputManager::OnClickMenu() {
  EndRound();
  engine::SceneManager::LoadSceneAsync(GAME_SCENE);
}

void UserInputManager::OnClickCustomise() {
  EndRound();
  engine::SceneManager::LoadSceneAsync(GAME_MENU_SCENE);
}

// Loads the active scene again by its name; the Start of the new scene undoes a pause's zero time
// scale.
void UserInputManager::OnClickRestart() {
  engine::SceneManager::LoadSceneAsync(engine::SceneManager::GetActiveScene().name);
}

void UserInputManager::PositionSettings() {
  if (GameLinks::Get().navigateAdditive) GameLinks::Get().navigateAdditive(POSITIONS_SCENE);
}

void UserInputManager::ShowMirror(bool shown) {
  Show(robotImage, shown);
  Show(robotCornerWall, shown);
}

void UserInputManager::RobotMirrorToggleChange(bool isOn) {
  ShowMirror(isOn);
  if (GameLinks::Get().mirrorSetEnabled) GameLinks::Get().mirrorSetEnabled(isOn);
}

void UserInputManager::AudioToggelChange() {
  bool wasMuted = engine::Settings::GetInt(AUDIO_TOGGLE_KEY, 0) != 0;
  // The old muted state is the new sound state: a stored 1 turns the volume to 1 and stores 0.
  ApplyAudio(wasMuted);
  engine::Settings::SetInt(AUDIO_TOGGLE_KEY, wasMuted ? 0 : 1);
}

// Changes only the alpha and takes the rest from startColor_, so GameStarter has to save that
// colour before the first digit.
void UserInputManager::SetDigitAlpha(float alpha) {
  if (StartText)
    StartText->color = engine::Color(startColor_.r, startColor_.g, startColor_.b, std::max(alpha, 0.0f));
}

void UserInputManager::ShowBacking(bool shown) {
  if (StartBacking) Show(StartBacking->gameObject(), shown);
}

void UserInputManager::ShowDigit(const char* digit) {
  if (!StartText) return;
  StartText->text = digit;
  SetDigitAlpha(1.0f);
  if (auto* sound = StartText->gameObject()->GetComponent<engine::AudioSource>()) sound->Play();
}

// Fifty steps of 0.02 s make one second. With fading = step - 35, steps 1 to 35 leave the digit as
// ShowDigit set it, step 36 eases at 1/15 and step 50 at 15/15.
engine::Routine UserInputManager::FadeStartText() {
  for (int step = 1; step <= DIGIT_STEPS; ++step) {
    const int fading = step - (DIGIT_STEPS - DIGIT_FADE_STEPS);
    if (fading > 0) SetDigitAlpha(Ease(1.0f, 0.0f, static_cast<float>(fading) / DIGIT_FADE_STEPS));
    co_await engine::WaitForFixedUpdate();
  }
}

engine::Routine UserInputManager::GameStarter() {
  co_await engine::WaitForFixedUpdate();
  ShowBacking(true);
  if (StartText) {
    StartText->gameObject()->SetActive(true);
    startColor_ = StartText->color;
  }
  for (const char* digit : {"3", "2", "1"}) {
    ShowDigit(digit);
    co_await FadeStartText();
  }
  if (StartText) StartText->gameObject()->SetActive(false);
  SetDigitAlpha(0.0f);
  ShowBacking(false);
  Show(GameMenu, true);
}

// Shows the count for 3 s without a sound, then counts down with a sound each second and restarts
// at zero. A count of 3 restarts after 3 + 3 = 6 s, a count of zero or less after the first 3 s.
engine::Routine UserInputManager::CountDownRestarter(int count) {
  int n = count;
  if (RestartTimer) RestartTimer->text = std::to_string(n);
  co_await engine::WaitForSecondsRealtime(3.0f);
  while (true) {
    if (n <= 0) {
      OnClickRestart();
      co_return;
    }
    if (RestartTimer) RestartTimer->text = std::to_string(n);
    if (RestartCounterAudio) RestartCounterAudio->Play();
    co_await engine::WaitForSecondsRealtime(1.0f);
    --n;
  }
}
