/*
 * Decides where a request to play leads. The two play paths meet in Gate, which checks the
 * connection first and then the pairs and their settings; the multiplayer path first makes sure
 * that its choice screen is loaded.
 */
#include "screens/setup/UIFuncs.h"

#include <string>

#include "engine/Log.h"
#include "engine/SceneManager.h"
#include "motion/DeviceManager.h"
#include "shell/TransitionManager.h"

namespace OrvelConnect {

namespace {

// Logs the missing manager and returns null, so callers still have to check the result.
TransitionManager* Navigation() {
  if (!TransitionManager::Instance) engine::Log::Error("UIFuncs: no TransitionManager to change scenes");
  return TransitionManager::Instance;
}

}  // namespace

void UIFuncs::TryPlay() {
  DeviceManager* devices = DeviceManager::instance;
  // With no device manager, or a player count other than one, the multiplayer path is taken.
  if (devices && devices->NumberOfPlayers() == 1)
    TryPlaySinglePlayer();
  else
    TryPlayMultiPlayer();
}

void UIFuncs::TryPlaySinglePlayer() {
  engine::Log::Info("UIFunc TryPlaySinglePlayer()");
  Gate();
}

void UIFuncs::TryPlayMultiPlayer() {
  engine::Log::Info("UIFunc TryPlayMultiPlayer()");
  // The first request opens the choice over the current screen and stops. A request made while
  // that scene is loaded goes on to the gate.
  if (!engine::SceneManager::IsLoaded(MULTIPLAYER_SCENE)) {
    if (auto* navigation = Navigation()) navigation->NavigateAdditive(std::string(MULTIPLAYER_SCENE));
    return;
  }
  Gate();
}

void UIFuncs::MakeSinglePlayer() {
  DeviceManager* devices = DeviceManager::instance;
  if (!devices) return;
  // Three players lose index 2 and then index 1, which leaves player 0.
  while (devices->NumberOfPlayers() > 1) {
    const int before = devices->NumberOfPlayers();
    devices->RemovePlayer(before - 1);
    // A manager that refuses the removal must not hold the screen in this loop.
    if (devices->NumberOfPlayers() >= before) break;
  }
}

// Setup screens are added over the current one, while the game replaces it. Pairs that are ready
// still lead to the positions screen when their settings have expired.
void UIFuncs::Gate() {
  TransitionManager* navigation = Navigation();
  if (!navigation) return;
  DeviceManager* devices = DeviceManager::instance;
  if (!devices || !devices->IsConnected())
    navigation->NavigateAdditive(std::string(TransitionManager::DEVICES_SCENE));
  else if (devices->ArePairsReady() && !devices->isSettingsExpired())
    navigation->NavigateReplace(std::string(TransitionManager::GAME_SCENE));
  else
    navigation->NavigateAdditive(std::string(TransitionManager::POSITIONS_SCENE));
}

}  // namespace OrvelConnect
