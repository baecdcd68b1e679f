/*
 * Connects the game's links to the app's managers. MakeAppLinks fills a new set of functions, Get
 * keeps one set for the whole program, and UseApp overwrites that set in place. Managers held in
 * an instance pointer are looked up at the moment of a call, so the links can be made before those
 * managers exist.
 */
#include "game/GameLinks.h"

#include "data/GameManager.h"
#include "data/NetworkManager.h"
#include "data/PlayerPrefs.h"
#include "engine/Log.h"
#include "motion/DeviceManager.h"
#include "screens/setup/RobotMirror.h"
#include "shell/TransitionManager.h"

namespace {

// The lambdas capture nothing and so hold no manager that could go away. Keep it so when adding a
// link: a pointer stored here would miss a manager created or replaced later.
GameLinks MakeAppLinks() {
  using OrvelConnect::DeviceManager;
  using OrvelConnect::PlayerPrefs;
  using OrvelConnect::TransitionManager;
  GameLinks links;
  using OrvelConnect::GameManager;
  using OrvelConnect::NetworkManager;
  using OrvelConnect::RobotMirror;
  // Without a recorder the call does nothing and logs nothing, and the same goes for the other
  // recorder actions below, so a round can be played without one.
  links.startPlaying = [](const std::string& difficulty, int level) {
    if (GameManager::instance) GameManager::instance->StartPlaying(difficulty, level);
  };
  links.pause = [] {
    if (GameManager::instance) GameManager::instance->Pause();
  };
  links.resume = [] {
    if (GameManager::instance) GameManager::instance->Resume();
  };
  links.stopPlaying = [](int score, bool completed) {
    if (GameManager::instance) GameManager::instance->StopPlaying(score, completed);
  };
  links.roundScore = [](int score) {
    if (GameManager::instance) GameManager::instance->SetRunningScore(score);
  };
  links.dropRound = [] {
    if (GameManager::instance) GameManager::instance->DropRound();
  };
  links.difficulty = [] { return GameManager::difficulty; };
  // Both returns have to be int, or the lambda's return type could not be deduced; hence the cast.
  links.highScore = [](const std::string& difficulty) {
    NetworkManager* network = NetworkManager::instance;
    if (!network || !network->mPrescription) return 0;
    return static_cast<int>(network->mPrescription->GetHighScore(difficulty));
  };
  links.mirrorHasExercise = [] { return RobotMirror::instance()->HasExercise(); };
  links.mirrorIsEnabled = [] { return RobotMirror::instance()->IsEnabled(); };
  links.mirrorSetEnabled = [](bool on) { RobotMirror::instance()->IsEnabled(on); };
  links.getSyncedInt = [](const std::string& key, int d) { return PlayerPrefs::GetInt(key, d); };
  links.setSyncedInt = [](const std::string& key, int v) { PlayerPrefs::SetInt(key, v); };
  // Unlike the recorder links, a missing manager leaves a warning here that names the scene that
  // did not open.
  links.navigateAdditive = [](const std::string& scene) {
    if (TransitionManager::Instance)
      TransitionManager::Instance->NavigateAdditive(scene);
    else
      engine::Log::Warning("No scene navigation to open " + scene);
  };
  links.navigateReplace = [](const std::string& scene) {
    if (TransitionManager::Instance)
      TransitionManager::Instance->NavigateReplace(scene);
    else
      engine::Log::Warning("No scene navigation to open " + scene);
  };
  // Before there is a device manager the answer is simply false.
  links.pairsReady = [] { return DeviceManager::instance && DeviceManager::instance->ArePairsReady(); };
  links.pairsConnected = [] { return DeviceManager::instance && DeviceManager::instance->IsConnected(); };
  // Without a device manager the position reads 0, halfway between start (-1) and end (+1).
  links.linearPosition = [] {
    return DeviceManager::instance ? DeviceManager::instance->GetLinearPosition(0) : 0.0f;
  };
  return links;
}

}  // namespace

// The set is built on the first call. The reference stays valid until the program ends, and
// assigning to a member through it replaces that one link for all later callers.
GameLinks& GameLinks::Get() {
  static GameLinks links = MakeAppLinks();
  return links;
}

// Assigns into the same object, so references taken from Get earlier see the app's links too, and
// replaced links are all undone.
void GameLinks::UseApp() { Get() = MakeAppLinks(); }
