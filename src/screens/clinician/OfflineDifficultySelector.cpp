/*
 * Offers play at a chosen level without an account, and the ways to devices, positions, player
 * count, logout and exit. Build creates the controls and binds them to the methods below; Start
 * then adjusts the exit button to the platform and looks for sensors. A play button stores its
 * level in GameManager::difficulty, which is shared by the whole program, before it enters the
 * single or multiplayer gate. Logout and quit go through alert boxes and do nothing but click when
 * there is no alert manager.
 */
#include "screens/clinician/OfflineDifficultySelector.h"

#include "data/GameManager.h"
#include "data/NetworkManager.h"
#include "engine/App.h"
#include "motion/DeviceManager.h"
#include "screens/setup/SettingsScript.h"
#include "screens/setup/SetupWidgets.h"
#include "screens/setup/UIFuncs.h"
#include "shell/AlertBoxManager.h"
#include "shell/OrvelAudioManager.h"
#include "shell/TransitionManager.h"
#include "shell/TranslationManager.h"

namespace OrvelConnect {

using W = SetupWidgets;
using engine::Color;
using engine::GameObject;

namespace {

// Gives the key back unchanged when no translation manager exists.
std::string Phrase(const char* key) {
  return TranslationManager::instance ? TranslationManager::instance->Translate(key, true) : std::string(key);
}

void SetDifficulty(const std::string& difficulty) { GameManager::difficulty = difficulty; }

}  // namespace

OfflineDifficultySelector* OfflineDifficultySelector::Build() {
  GameObject* screen = W::Screen("OfflineDifficultyScreen");
  auto* selector = screen->AddComponent<OfflineDifficultySelector>();

  engine::Button* logout = W::Button("LogoutButton", {1668, 32, 220, 96}, screen, "logout-btn");
  logout->onClick.AddListener([selector] { selector->OnLogout(); });
  engine::Button* exit = W::Button("ExitButton", {32, 32, 220, 96}, screen, "exit-btn");
  exit->onClick.AddListener([selector] { selector->OnQuit(); });
  selector->androidExitBtn = exit->gameObject();
  // Stays hidden until Start knows whether this is Android.
  selector->androidExitBtn->SetActive(false);

  W::Label(W::Element("Title", {360, 150, 1200, 96}, screen), "choose-difficulty-title",
           ShellLook::TITLE_TEXT, Color::white());
  W::Label(W::Element("OfflineText", {360, 250, 1200, 64}, screen), "offline-desc", ShellLook::BODY_TEXT,
           Color::FromRgba32(214, 234, 232));

  // The three play buttons, the main actions, side by side in the middle.
  struct Choice {
    const char* name;
    const char* difficulty;
    const char* key;
  };
  const Choice choices[] = {{"EasyButton", "easy", "easy-btn"},
                            {"MediumButton", "medium", "medium-btn"},
                            {"HardButton", "hard", "hard-btn"}};
  // Three buttons of 368 with gaps of 48 take 3 * 368 + 2 * 48 = 1200, the width of the title, so
  // they start at its left edge: x is 360, then 776, then 1192, and the last one ends at 1560.
  float x = 360;
  for (const Choice& choice : choices) {
    engine::Button* play = W::Button(choice.name, {x, 420, 368, 240}, screen, choice.key, true);
    // Copied into a string that the listener captures by value, since the listener runs long after
    // this loop and its table are gone.
    const std::string difficulty = choice.difficulty;
    play->onClick.AddListener([selector, difficulty] { selector->OnPlayBtn(difficulty); });
    x += 368 + 48;
  }

  engine::Button* devices = W::Button("DevicesButton", {350, 780, 380, 120}, screen, "devices-btn");
  devices->onClick.AddListener([selector] { selector->OnDeviceBtn(); });
  engine::Button* positions = W::Button("PositionsButton", {770, 780, 380, 120}, screen, "positions-btn");
  positions->onClick.AddListener([selector] { selector->OnPositionBtn(); });
  // The settings menu's way to the one- or two-player choice.
  auto* settings = screen->AddComponent<SettingsScript>();
  engine::Button* players = W::Button("PlayersButton", {1190, 780, 380, 120}, screen, "players-title");
  players->onClick.AddListener([settings] { settings->ShowMultiplayer(); });
  // Read once while building; OnPlayBtn branches on this member and does not ask UIFuncs again.
  selector->isMultiplayer = UIFuncs::IsMultiplayer();
  return selector;
}

void OfflineDifficultySelector::Start() {
  if (androidExitBtn) androidExitBtn->SetActive(engine::App::isAndroid());
  // A scan is restarted only when nothing is connected, so sensors already in use are left
  // undisturbed on arrival here.
  if (DeviceManager::instance && !DeviceManager::instance->IsConnected())
    DeviceManager::instance->RestartScan();
}

void OfflineDifficultySelector::OnPlayBtn(const std::string& difficulty) {
  // The level is stored before the gate is called, so whatever the gate starts can already read
  // it.
  SetDifficulty(difficulty);
  if (isMultiplayer) {
    UIFuncs::TryPlayMultiPlayer();
  } else {
    UIFuncs::TryPlaySinglePlayer();
  }
  OrvelAudioManager::Click();
}

// Navigation is additive: the devices screen opens on top and this one stays loaded beneath it.
// Without a transition manager the press only clicks.
void OfflineDifficultySelector::OnDeviceBtn() {
  SetDifficulty("");
  if (TransitionManager::Instance)
    TransitionManager::Instance->NavigateAdditive(std::string(TransitionManager::DEVICES_SCENE));
  OrvelAudioManager::Click();
}

void OfflineDifficultySelector::OnPositionBtn() {
  SetDifficulty("");
  if (TransitionManager::Instance)
    TransitionManager::Instance->NavigateAdditive(std::string(TransitionManager::POSITIONS_SCENE));
  OrvelAudioManager::Click();
}

// Asks first. Confirming requests the login scene and then signs out, each step skipped on its own
// if its manager is missing; the second, empty callback leaves everything as it was.
void OfflineDifficultySelector::OnLogout() {
  if (AlertBoxManager::Instance) {
    AlertBoxManager::Instance->CreateAlertBox(
        Phrase("logout-alert"),
        [] {
          if (TransitionManager::Instance)
            TransitionManager::Instance->NavigateReplace(std::string(TransitionManager::LOGIN_SCENE));
          if (NetworkManager::instance) NetworkManager::instance->SignOut();
        },
        [] {}, false);
  }
  OrvelAudioManager::Click();
}

// On Android this asks and quits on confirmation. Elsewhere the alert has a single callback that
// does nothing, so the app keeps running.
void OfflineDifficultySelector::OnQuit() {
  if (AlertBoxManager::Instance) {
    if (engine::App::isAndroid()) {
      AlertBoxManager::Instance->CreateAlertBox(
          Phrase("quit-alert"), [] { engine::App::Quit(); }, [] {}, false);
    } else {
      AlertBoxManager::Instance->CreateAlertBox(
          Phrase("hardware-btn-exit-alert"), [] {}, false);
    }
  }
  OrvelAudioManager::Click();
}

}  // namespace OrvelConnect
