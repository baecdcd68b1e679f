/*
 * Lays a dimmed popup over the current screen and turns its three buttons into a player count and
 * a navigation step. The two play buttons first bring the player count into line and then call the
 * matching UIFuncs entry, so that the count is settled before play is tried. Back replaces the
 * scene with the prescription scene.
 */
#include "screens/setup/MultiplayerScript.h"

#include <string>

#include "motion/DeviceManager.h"
#include "screens/setup/SetupWidgets.h"
#include "screens/setup/UIFuncs.h"
#include "shell/OrvelAudioManager.h"
#include "shell/TransitionManager.h"

namespace OrvelConnect {

using W = SetupWidgets;

MultiplayerScript* MultiplayerScript::Build() {
  // Over the screen below, which stays visible but dimmed.
  engine::GameObject* screen = W::Screen("MultiplayerScreen", 10, false);
  auto* scrim = screen->AddComponent<engine::Image>();
  scrim->sprite = engine::Sprite::Shape("rect");
  scrim->color = ShellLook::SCRIM;
  auto* script = screen->AddComponent<MultiplayerScript>();
  engine::GameObject* card = W::Element("Card", {460, 220, 1000, 640}, screen);
  W::Card(card);
  W::Label(W::Element("Title", {48, 40, 904, 96}, card), "multiplayer-title", ShellLook::TITLE_TEXT);
  // The two choices span 100 to 460 and 540 to 900 on a card 1000 wide, which leaves equal margins
  // of 100.
  W::Button("OnePlayerButton", {100, 190, 360, 260}, card, "one-player-btn", true)
      ->onClick.AddListener([script] { script->SinglePlayer(); });
  W::Button("TwoPlayersButton", {540, 190, 360, 260}, card, "two-players-btn", true)
      ->onClick.AddListener([script] { script->TwoPlayer(); });
  W::Button("BackButton", {380, 500, 240, 96}, card, "back-btn")->onClick.AddListener([script] {
    script->Back();
  });
  return script;
}

void MultiplayerScript::SinglePlayer() {
  UIFuncs::MakeSinglePlayer();
  UIFuncs::TryPlaySinglePlayer();
  OrvelAudioManager::Click();
}

void MultiplayerScript::TwoPlayer() {
  // With one player this adds the second; with two already there nothing is added, so a repeated
  // press does not create a third.
  if (DeviceManager* manager = DeviceManager::instance; manager && manager->NumberOfPlayers() != 2)
    manager->AddPlayer();
  UIFuncs::TryPlayMultiPlayer();
  OrvelAudioManager::Click();
}

void MultiplayerScript::Back() {
  if (TransitionManager::Instance)
    TransitionManager::Instance->NavigateReplace(std::string(TransitionManager::PRESCRIPTION_SCENE));
  OrvelAudioManager::Click();
}

}  // namespace OrvelConnect
